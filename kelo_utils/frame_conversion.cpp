// DISP_ShowFrame and DISP_ConvertView: a picture view into the frame surface or an image, with
// 20-bit fixed-point YUV to RGB.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kelo_utils.h"
#include "kelo_utils/disp_handle.h"

namespace kelo {

namespace {

// The fixed-point factors of the conversion for the component flags (a cleared flag zeroes
// that component's factors): y' = 1225732 (Y - 16), b' = 1170 (Cb - 128), r' = 1170 (Cr - 128),
// R = y' + 1436 r', G = y' - 352 b' - 731 r', B = y' + 1815 b', with 20 fraction bits.
struct Factors {
  int luma, crToR, crToG, cbToG, cbToB;
  explicit Factors(int flags)
      : luma((flags & kDispLuma) ? 1225732 : 0),
        crToR((flags & kDispCr) ? 1436 * 1170 : 0),
        crToG((flags & kDispCr) ? -731 * 1170 : 0),
        cbToG((flags & kDispCb) ? -352 * 1170 : 0),
        cbToB((flags & kDispCb) ? 1815 * 1170 : 0) {}
};

inline uint32_t Channel(int sum) {
  return static_cast<uint32_t>(std::clamp(sum >> 20, 0, 255));
}

inline uint32_t Pixel(int y, int rTerm, int gTerm, int bTerm) {
  return 0xFF000000u | Channel(y + rTerm) << 16 | Channel(y + gTerm) << 8 | Channel(y + bTerm);
}

// `count` samples of a row; Cb and Cr advance every 1 << ShiftX samples. Written without
// tables, so that the compiler converts many samples at once.
template <int ShiftX>
inline __attribute__((always_inline)) void ConvertSamples(const Factors& f,
                                                          const Sample* __restrict luma,
                                                          const Sample* __restrict cb,
                                                          const Sample* __restrict cr, int count,
                                                          uint32_t* __restrict out) {
  constexpr int kRun = 1 << ShiftX;
  const int runs = count / kRun;
#pragma GCC ivdep
  for (int c = 0; c < runs; ++c) {
    const int b = cb[c] - 128, r = cr[c] - 128;
    const int rTerm = f.crToR * r, gTerm = f.crToG * r + f.cbToG * b, bTerm = f.cbToB * b;
    out[c * kRun] = Pixel(f.luma * (luma[c * kRun] - 16), rTerm, gTerm, bTerm);
    if constexpr (kRun == 2)
      out[c * kRun + 1] = Pixel(f.luma * (luma[c * kRun + 1] - 16), rTerm, gTerm, bTerm);
  }
  if (count % kRun != 0) {  // a last sample with chroma of its own
    const int b = cb[runs] - 128, r = cr[runs] - 128;
    out[count - 1] =
        Pixel(f.luma * (luma[count - 1] - 16), f.crToR * r, f.crToG * r + f.cbToG * b, f.cbToB * b);
  }
}

// A row in blocks of a fixed count (which the compiler converts as vectors) and the rest.
template <int ShiftX>
inline __attribute__((always_inline)) void ConvertRowOf(const Factors& f, const Sample* luma,
                                                        const Sample* cb, const Sample* cr,
                                                        int columns, uint32_t* out) {
  constexpr int kBlock = 32;
  int j = 0;
  for (; j + kBlock <= columns; j += kBlock)
    ConvertSamples<ShiftX>(f, luma + j, cb + (j >> ShiftX), cr + (j >> ShiftX), kBlock, out + j);
  ConvertSamples<ShiftX>(f, luma + j, cb + (j >> ShiftX), cr + (j >> ShiftX), columns - j, out + j);
}

using RowConverter = void (*)(const Factors&, const Sample*, const Sample*, const Sample*, int,
                              uint32_t*);

template <int ShiftX>
void ConvertRowBase(const Factors& f, const Sample* luma, const Sample* cb, const Sample* cr,
                    int columns, uint32_t* out) {
  ConvertRowOf<ShiftX>(f, luma, cb, cr, columns, out);
}

#if defined(__x86_64__)
template <int ShiftX>
__attribute__((target("avx2"))) void ConvertRowAvx2(const Factors& f, const Sample* luma,
                                                    const Sample* cb, const Sample* cr, int columns,
                                                    uint32_t* out) {
  ConvertRowOf<ShiftX>(f, luma, cb, cr, columns, out);
}
#endif

// The same conversion, with the widest vectors the processor has (chosen once).
RowConverter ConverterFor(int shiftX) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return shiftX == 1 ? ConvertRowAvx2<1> : ConvertRowAvx2<0>;
#endif
  return shiftX == 1 ? ConvertRowBase<1> : ConvertRowBase<0>;
}

// A converted pixel tinted: 0 red, 1 green, 2 blue (halfway to full), 3 red and blue
// inverted, others none.
inline uint32_t Tinted(uint32_t pixel, uint8_t tint) {
  uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  switch (tint) {
    case 0:
      r = (r + 255) / 2;
      break;
    case 1:
      g = (g + 255) / 2;
      break;
    case 2:
      b = (b + 255) / 2;
      break;
    case 3:
      r ^= 0xFF;
      b ^= 0xFF;
      break;
    default:
      return pixel;
  }
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// How the chroma planes of a view are read: the shifts from luma to chroma positions, or
// none for a view without chroma (4:0:0), which is shown with neutral chroma.
struct ChromaGeometry {
  bool present = false;
  int shiftX = 0, shiftY = 0;
};

ChromaGeometry GeometryOf(const PictureView& v) {
  ChromaGeometry g;
  if (v.chroma[0] == nullptr || v.chroma[1] == nullptr || v.chromaWidth <= 0 || v.chromaHeight <= 0)
    return g;
  g.shiftX = v.chromaWidth < v.width ? 1 : 0;
  g.shiftY = v.chromaHeight < v.height ? 1 : 0;
  // A chroma plane too small for its luma plane is not read at all.
  g.present =
      ((v.width - 1) >> g.shiftX) < v.chromaWidth && ((v.height - 1) >> g.shiftY) < v.chromaHeight;
  return g;
}

// The view into `surface` with its first sample at (left, top); returns the surface rows the
// picture covers.
int ConvertView(const PictureView& view, int flags, const uint8_t* mask, int hRepeat, int vRepeat,
                QImage& surface, int left, int top) {
  const int surfaceWidth = surface.width() - left, surfaceHeight = surface.height() - top;
  if (surfaceWidth <= 0 || surfaceHeight <= 0) return 0;
  const int rows = std::min(view.height, (surfaceHeight + vRepeat - 1) / vRepeat);
  const int columns = std::min(view.width, (surfaceWidth + hRepeat - 1) / hRepeat);
  const ChromaGeometry chroma = GeometryOf(view);
  // A view without chroma is converted with no chroma factors, its luma rows standing in for
  // the chroma rows.
  const Factors factors(chroma.present ? flags : flags & kDispLuma);
  const RowConverter convert = ConverterFor(chroma.shiftX);
  const int mbPerRow = (view.width + 15) / 16;
  const size_t rowBytes = static_cast<size_t>(surfaceWidth) * 4;
  // Rows shown with repeated samples are converted here first.
  std::vector<uint32_t> converted(hRepeat > 1 ? static_cast<size_t>(columns) : 0);

  for (int i = 0; i < rows; ++i) {
    const Sample* luma = view.luma + i * view.stride;
    const Sample* cb = luma;
    const Sample* cr = luma;
    if (chroma.present) {
      const ptrdiff_t offset = (i >> chroma.shiftY) * view.chromaStride;
      cb = view.chroma[0] + offset;
      cr = view.chroma[1] + offset;
    }
    auto* out = reinterpret_cast<uint32_t*>(surface.scanLine(top + i * vRepeat)) + left;
    uint32_t* row = hRepeat > 1 ? converted.data() : out;
    convert(factors, luma, cb, cr, columns, row);
    if (mask != nullptr) {
      const uint8_t* tints = mask + static_cast<ptrdiff_t>(mbPerRow) * (i / 16);
      for (int j = 0; j < columns; ++j) row[j] = Tinted(row[j], tints[j / 16]);
    }
    if (hRepeat > 1) {
      for (int j = 0; j < columns; ++j) {
        const int end = std::min(j * hRepeat + hRepeat, surfaceWidth);
        for (int k = j * hRepeat; k < end; ++k) out[k] = row[j];
      }
    }
    const int lastCopy = std::min(i * vRepeat + vRepeat, surfaceHeight);
    for (int k = i * vRepeat + 1; k < lastCopy; ++k)
      std::memcpy(reinterpret_cast<uint32_t*>(surface.scanLine(top + k)) + left, out, rowBytes);
  }
  return std::min(rows * vRepeat, surfaceHeight);
}

}  // namespace

int DISP_ShowFrame(DispHandle* handle, const PictureView* view, int flags, const uint8_t* mask,
                   int horizontalRepeat, int verticalRepeat) {
  if (handle == nullptr || view == nullptr || handle->frame.isNull() || view->luma == nullptr)
    return 0;
  QImage& surface = handle->frame;
  const int covered = ConvertView(*view, flags, mask, std::max(1, horizontalRepeat),
                                  std::max(1, verticalRepeat), surface, 0, 0);
  const size_t rowBytes = static_cast<size_t>(surface.width()) * 4;
  for (int k = covered; k < surface.height(); ++k) std::memset(surface.scanLine(k), 0xFF, rowBytes);
  return 0;
}

void DISP_ConvertView(const PictureView* view, QImage* image, int left, int top) {
  if (view == nullptr || view->luma == nullptr || image == nullptr || left < 0 || top < 0 ||
      image->format() != QImage::Format_RGB32)
    return;
  ConvertView(*view, kDispLuma | kDispCb | kDispCr, nullptr, 1, 1, *image, left, top);
}

int DISP_UpdateOverlay(DispHandle* handle, const PictureView* view, int flags) {
  return DISP_ShowFrame(handle, view, flags, nullptr, 1, 1);
}

}  // namespace kelo
