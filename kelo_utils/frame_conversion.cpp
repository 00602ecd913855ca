// DISP_ShowFrame: a picture view into the frame surface, with 20-bit fixed-point YUV to RGB.
#include <algorithm>
#include <cstring>

#include "kelo_utils.h"
#include "kelo_utils/disp_handle.h"

namespace kelo {

namespace {

// The fixed-point terms of the conversion for every 8-bit value, built once per picture for
// its component flags: y' = 1225732 (Y - 16), and the chroma terms of R, G and B with
// b' = 1170 (Cb - 128), r' = 1170 (Cr - 128).
struct ConversionTables {
  int luma[256];
  int crToR[256], crToG[256], cbToG[256], cbToB[256];
  explicit ConversionTables(int flags) {
    for (int v = 0; v < 256; ++v) {
      const int bPrime = (flags & kDispCb) ? 1170 * (v - 128) : 0;
      const int rPrime = (flags & kDispCr) ? 1170 * (v - 128) : 0;
      luma[v] = (flags & kDispLuma) ? 1225732 * (v - 16) : 0;
      crToR[v] = 1436 * rPrime;
      crToG[v] = -731 * rPrime;
      cbToG[v] = -352 * bPrime;
      cbToB[v] = 1815 * bPrime;
    }
  }
};

inline uint32_t Channel(int sum) {
  return static_cast<uint32_t>(std::clamp(sum >> 20, 0, 255));
}

inline uint32_t Tinted(uint32_t r, uint32_t g, uint32_t b, uint8_t tint) {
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
      break;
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

constexpr Sample kNeutral[1] = {128};

// One source row into one surface row: `columns` samples, each written `repeat` times (the
// last ones cut at `surfaceWidth`). Cb and Cr advance every 1 << ShiftX samples, so a chroma
// pair's terms serve two luma samples of 4:2:0 and 4:2:2 views; a null tint row leaves the
// pixels untinted.
template <int ShiftX, bool Tint>
void ConvertRow(const ConversionTables& t, const Sample* luma, const Sample* cb, const Sample* cr,
                int chromaStep, const uint8_t* tints, int columns, int repeat, int surfaceWidth,
                uint32_t* out) {
  constexpr int kRun = 1 << ShiftX;
  for (int j0 = 0; j0 < columns; j0 += kRun) {
    const int c = (j0 >> ShiftX) * chromaStep;
    const int rTerm = t.crToR[cr[c]];
    const int gTerm = t.crToG[cr[c]] + t.cbToG[cb[c]];
    const int bTerm = t.cbToB[cb[c]];
    const int runEnd = std::min(j0 + kRun, columns);
    for (int j = j0; j < runEnd; ++j) {
      const int y = t.luma[luma[j]];
      const uint32_t r = Channel(y + rTerm), g = Channel(y + gTerm), b = Channel(y + bTerm);
      const uint32_t pixel =
          Tint ? Tinted(r, g, b, tints[j / 16]) : 0xFF000000u | r << 16 | g << 8 | b;
      if (repeat == 1) {
        out[j] = pixel;
      } else {
        const int end = std::min(j * repeat + repeat, surfaceWidth);
        for (int k = j * repeat; k < end; ++k) out[k] = pixel;
      }
    }
  }
}

using RowConverter = void (*)(const ConversionTables&, const Sample*, const Sample*, const Sample*,
                              int, const uint8_t*, int, int, int, uint32_t*);

RowConverter ConverterFor(int shiftX, bool tint) {
  if (shiftX == 1) return tint ? ConvertRow<1, true> : ConvertRow<1, false>;
  return tint ? ConvertRow<0, true> : ConvertRow<0, false>;
}

}  // namespace

int DISP_ShowFrame(DispHandle* handle, const PictureView* view, int flags, const uint8_t* mask,
                   int horizontalRepeat, int verticalRepeat) {
  if (handle == nullptr || view == nullptr || handle->frame.isNull() || view->luma == nullptr)
    return 0;
  QImage& surface = handle->frame;
  const int surfaceWidth = surface.width(), surfaceHeight = surface.height();
  const int hRepeat = std::max(1, horizontalRepeat), vRepeat = std::max(1, verticalRepeat);
  const int rows = std::min(view->height, (surfaceHeight + vRepeat - 1) / vRepeat);
  const int columns = std::min(view->width, (surfaceWidth + hRepeat - 1) / hRepeat);
  const ChromaGeometry chroma = GeometryOf(*view);
  const int mbPerRow = (view->width + 15) / 16;
  const size_t rowBytes = static_cast<size_t>(surfaceWidth) * 4;
  const ConversionTables tables(flags);
  const RowConverter convert = ConverterFor(chroma.shiftX, mask != nullptr);

  for (int i = 0; i < rows; ++i) {
    const Sample* cb = kNeutral;
    const Sample* cr = kNeutral;
    if (chroma.present) {
      const ptrdiff_t offset = (i >> chroma.shiftY) * view->chromaStride;
      cb = view->chroma[0] + offset;
      cr = view->chroma[1] + offset;
    }
    const uint8_t* tints =
        mask != nullptr ? mask + static_cast<ptrdiff_t>(mbPerRow) * (i / 16) : nullptr;
    auto* out = reinterpret_cast<uint32_t*>(surface.scanLine(i * vRepeat));
    convert(tables, view->luma + i * view->stride, cb, cr, chroma.present ? 1 : 0, tints, columns,
            hRepeat, surfaceWidth, out);
    const int lastCopy = std::min(i * vRepeat + vRepeat, surfaceHeight);
    for (int k = i * vRepeat + 1; k < lastCopy; ++k)
      std::memcpy(surface.scanLine(k), out, rowBytes);
  }
  for (int k = rows * vRepeat; k < surfaceHeight; ++k)
    std::memset(surface.scanLine(k), 0xFF, rowBytes);
  return 0;
}

int DISP_UpdateOverlay(DispHandle* handle, const PictureView* view, int flags) {
  return DISP_ShowFrame(handle, view, flags, nullptr, 1, 1);
}

}  // namespace kelo
