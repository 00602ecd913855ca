// KeloUtils: the display library of the analyser. Puts a picture view into a window through
// two off-screen surfaces, draws overlays on them, shows a tracking tip, draws graphs and
// offers small image utilities.
//
// A "window" is a QWidget, a "device context" a QPainter. Every display call checks its
// handle first and returns quietly (or 0) when the handle or a needed surface is missing.
//
// Colours: DISP_DrawRect, DISP_DrawPixel, DISP_FillRect and DISP_FillScreen take raw surface
// pixels (0x00RRGGBB); DISP_DrawLine, DISP_TextOut and KeloDrawGraph take colour references
// (0x00BBGGRR). The same number therefore gives different colours in the two groups.
#pragma once

#include <cstdint>

#include "engine/picture_view.h"

class QImage;
class QPainter;
class QWidget;

#define KELO_UTILS_EXPORT __attribute__((visibility("default")))

namespace kelo {

struct DispHandle;
struct TipHandle;

// A rectangle with exclusive right and bottom edges.
struct DispRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Component flags of DISP_ShowFrame.
inline constexpr int kDispLuma = 4;
inline constexpr int kDispCb = 2;
inline constexpr int kDispCr = 1;

// Surfaces of DISP_GetSurface.
enum DispSurface : int { kDispPrimary = 0, kDispComposition = 1, kDispFrame = 2 };

KELO_UTILS_EXPORT DispHandle* DISP_GetHandle();
KELO_UTILS_EXPORT void DISP_ReleaseHandle(DispHandle** handle);
// Binds the handle to its window; the picture is then painted in the window's paint events.
KELO_UTILS_EXPORT int DISP_Init(DispHandle* handle, QWidget* window);
// Creates the composition (filled white) and frame surfaces of the video size.
KELO_UTILS_EXPORT int DISP_InitVideo(DispHandle* handle, int x, int y, int width, int height);
KELO_UTILS_EXPORT void DISP_CloseVideo(DispHandle* handle);
KELO_UTILS_EXPORT DispHandle* DISP_SetOrigPoint(DispHandle* handle, int x, int y);
// Mode 1: origin (0, 0) and the window's client area resized to the video; mode 2: the video
// centred in the client area.
KELO_UTILS_EXPORT int DISP_AdjustWindow(DispHandle* handle, int mode);
KELO_UTILS_EXPORT int DISP_GetX(const DispHandle* handle);
KELO_UTILS_EXPORT int DISP_GetY(const DispHandle* handle);
KELO_UTILS_EXPORT int DISP_GetW(const DispHandle* handle);
KELO_UTILS_EXPORT int DISP_GetH(const DispHandle* handle);
// Converts the view into the frame surface. flags: kDispLuma | kDispCb | kDispCr; a cleared
// flag replaces that component by its neutral value. mask: null, or one tint byte per
// macroblock of the view in raster order ((width + 15) / 16 per row): 0 red, 1 green,
// 2 blue, 3 red and blue inverted, others none. Every source row is written
// horizontalRepeat times per sample and verticalRepeat times per row; surface rows left
// below the picture are filled white. 4:2:0, 4:2:2 and 4:4:4 views are read with their own
// chroma geometry, 4:0:0 views as grey.
KELO_UTILS_EXPORT int DISP_ShowFrame(DispHandle* handle, const PictureView* view, int flags,
                                     const uint8_t* mask, int horizontalRepeat, int verticalRepeat);
// Converts the view with every component into `image` (Format_RGB32, else nothing), its
// top-left sample at (left, top); what lies beyond the image is cut.
KELO_UTILS_EXPORT void DISP_ConvertView(const PictureView* view, QImage* image, int left, int top);
KELO_UTILS_EXPORT int DISP_UpdateOverlay(DispHandle* handle, const PictureView* view, int flags);
// Copies the frame surface onto the composition surface.
KELO_UTILS_EXPORT void DISP_UpdateVideo(DispHandle* handle);
// Presents the source rectangle of the composition surface (all of it for null) at the
// origin of the window, scaled by the zoom, and asks the window to repaint that part.
KELO_UTILS_EXPORT int DISP_UpdateRect(DispHandle* handle, const DispRect* source);
// The scale of the presented picture (1 by default; whole scales sample by nearest neighbour,
// others smoothly) and the window rectangle it is painted inside (null: the whole window).
KELO_UTILS_EXPORT void DISP_SetZoom(DispHandle* handle, double zoom, const DispRect* clip);
// Fills the whole composition surface; the rectangle does not limit the fill.
KELO_UTILS_EXPORT void DISP_FillRect(DispHandle* handle, uint32_t colour, const DispRect* rect);
// Fills a rectangle of the presented picture, in window coordinates.
KELO_UTILS_EXPORT int DISP_FillScreen(DispHandle* handle, uint32_t colour, const DispRect* rect);
// Outline on the composition surface without its four corner pixels: columns x and
// x + width, rows y and y + height, the right and bottom ones clamped to the surface.
KELO_UTILS_EXPORT void DISP_DrawRect(DispHandle* handle, int x, int y, int width, int height,
                                     uint32_t colour);
KELO_UTILS_EXPORT void DISP_DrawPixel(DispHandle* handle, int x, int y, uint32_t colour);
// One-pixel line, end point excluded; with markStart the start pixel is then set to the
// colour reference 0xFFFF00.
KELO_UTILS_EXPORT void DISP_DrawLine(DispHandle* handle, int x1, int y1, int x2, int y2,
                                     uint32_t colourRef, int markStart);
// Transparent text on the frame surface, top-left at (x, y), in "Times New Roman" (or the
// closest serif font) of the given pixel height.
KELO_UTILS_EXPORT void DISP_TextOut(DispHandle* handle, int x, int y, uint32_t colourRef,
                                    int fontHeight, const wchar_t* text);
// DISP_TextOut on a filled box of the background colour (a colour reference) one pixel larger
// than the text, so the text reads on any picture.
KELO_UTILS_EXPORT void DISP_TextBox(DispHandle* handle, int x, int y, uint32_t colourRef,
                                    uint32_t backgroundRef, int fontHeight, const wchar_t* text);
KELO_UTILS_EXPORT uint32_t DISP_GetStockColor(int index);
// Read access to a surface (for screenshots and tests); null when it does not exist.
KELO_UTILS_EXPORT const QImage* DISP_GetSurface(const DispHandle* handle, int surface);

KELO_UTILS_EXPORT TipHandle* TIPS_GetHandle();
KELO_UTILS_EXPORT int TIPS_Create(TipHandle* handle, QWidget* owner);
// x, y in the owner's coordinates; the tip appears at (x + 10, y - 20).
KELO_UTILS_EXPORT void TIPS_Show(TipHandle* handle, const wchar_t* text, int x, int y);
KELO_UTILS_EXPORT void TIPS_Hide(TipHandle* handle);
// Frees the handle; the tip window goes with its owner.
KELO_UTILS_EXPORT void TIPS_Release(TipHandle** handle);

// Axes from (x0, yTop) down to (x0, yBase) and on to (x1, yBase), then mode 0: a curve of
// the low 8 bits of data[0..255]; mode 1: bars of the picture bits (index 5) of n - 1 records
// of nine ints, 3 pixels wide, value / 1000 high; other modes: the axes only. Returns 1.
KELO_UTILS_EXPORT int KeloDrawGraph(QPainter* dc, int x0, int yTop, int x1, int yBase,
                                    uint32_t colourRef, int mode, const int* data, int n);
// A message box with an error icon, the caption and the text of the current errno.
KELO_UTILS_EXPORT int WarningMsg(QWidget* window, const char* caption);

// Luma histogram of the view, every entry scaled to entry * 128 / largest.
KELO_UTILS_EXPORT void CalcHist(const PictureView* view, int hist[256]);
// The histogram of the view's true luma values, one bin per value (2^BitDepth of them for
// views of wider samples, else 256), scaled likewise, into the first `bins` entries of hist;
// returns the number of bins filled.
KELO_UTILS_EXPORT int CalcHistOfDepth(const PictureView* view, int* hist, int bins);
// PSNR in dB over all samples of the two views (infinite when they are equal); 0 when a view
// is missing or their sizes differ.
KELO_UTILS_EXPORT float CalcPSNR(const PictureView* reference, const PictureView* decoded);
KELO_UTILS_EXPORT int iClip(int min, int max, int value);
// Planes for the sizes set in the view (chroma only when both chroma sizes are nonzero),
// zeroed, rows contiguous. Views created here own their planes until YUV_Release.
KELO_UTILS_EXPORT int YUV_Create(PictureView* view);
KELO_UTILS_EXPORT void YUV_Release(PictureView* view);
// 2:1 up and 1:2 down in both directions into a created destination of the matching size.
KELO_UTILS_EXPORT int YUV_UpSample(const PictureView* source, PictureView* destination);
KELO_UTILS_EXPORT int YUV_DownSample(const PictureView* source, PictureView* destination);
// Blocks in the layout of EngineGetMbSamples: luma [0..255], Cb [256 + 16r + c],
// Cr [512 + 16r + c], the transform flag at [768].
KELO_UTILS_EXPORT int h264_tf(int* expected, const int* coefficients, int x, int y, int plane);
KELO_UTILS_EXPORT int h264_verify_pre_lf(const int* prediction, const int* residual,
                                         const int* reconstruction);

}  // namespace kelo
