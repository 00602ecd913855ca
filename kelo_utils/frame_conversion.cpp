// DISP_ShowFrame: a picture view into the frame surface, with 20-bit fixed-point YUV to RGB.
#include <algorithm>
#include <cstring>

#include "kelo_utils/disp_handle.h"
#include "kelo_utils.h"

namespace kelo {

namespace {

// The chroma terms of one sample pair, already multiplied into the R, G and B sums.
struct ChromaTerms {
  int r = 0, g = 0, b = 0;
};

inline ChromaTerms TermsOf(int cb, int cr, int flags) {
  const int bPrime = (flags & kDispCb) ? 1170 * (cb - 128) : 0;
  const int rPrime = (flags & kDispCr) ? 1170 * (cr - 128) : 0;
  return {1436 * rPrime, -352 * bPrime - 731 * rPrime, 1815 * bPrime};
}

inline int Channel(int sum) { return std::clamp(sum >> 20, 0, 255); }

inline uint32_t Tinted(int r, int g, int b, uint8_t tint) {
  switch (tint) {
    case 0: r = (r + 255) / 2; break;
    case 1: g = (g + 255) / 2; break;
    case 2: b = (b + 255) / 2; break;
    case 3: r ^= 0xFF; b ^= 0xFF; break;
    default: break;
  }
  return 0xFF000000u | static_cast<uint32_t>(r << 16 | g << 8 | b);
}

// How the chroma planes of a view are read: the shifts from luma to chroma positions, or
// none for a view without chroma (4:0:0), which is shown with neutral chroma.
struct ChromaGeometry {
  bool present = false;
  int shiftX = 0, shiftY = 0;
};

ChromaGeometry GeometryOf(const PictureView& v) {
  ChromaGeometry g;
  if (v.chroma[0] == nullptr || v.chroma[1] == nullptr || v.chromaWidth <= 0 ||
      v.chromaHeight <= 0)
    return g;
  g.shiftX = v.chromaWidth < v.width ? 1 : 0;
  g.shiftY = v.chromaHeight < v.height ? 1 : 0;
  // A chroma plane too small for its luma plane is not read at all.
  g.present = ((v.width - 1) >> g.shiftX) < v.chromaWidth &&
              ((v.height - 1) >> g.shiftY) < v.chromaHeight;
  return g;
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
  const int yFactor = (flags & kDispLuma) ? 1225732 : 0;
  const int pairMask = (1 << chroma.shiftX) - 1;
  const size_t rowBytes = static_cast<size_t>(surfaceWidth) * 4;

  for (int i = 0; i < rows; ++i) {
    const Sample* luma = view->luma + i * view->stride;
    const Sample* cb = nullptr;
    const Sample* cr = nullptr;
    if (chroma.present) {
      const ptrdiff_t offset = (i >> chroma.shiftY) * view->chromaStride;
      cb = view->chroma[0] + offset;
      cr = view->chroma[1] + offset;
    }
    const uint8_t* tints = mask != nullptr ? mask + static_cast<ptrdiff_t>(mbPerRow) * (i / 16)
                                           : nullptr;
    auto* out = reinterpret_cast<uint32_t*>(surface.scanLine(i * vRepeat));
    ChromaTerms terms;
    for (int j = 0; j < columns; ++j) {
      if ((j & pairMask) == 0)
        terms = chroma.present ? TermsOf(cb[j >> chroma.shiftX], cr[j >> chroma.shiftX], flags)
                               : ChromaTerms{};
      const int y = yFactor * (luma[j] - 16);
      const int r = Channel(y + terms.r), g = Channel(y + terms.g), b = Channel(y + terms.b);
      const uint32_t pixel = tints != nullptr ? Tinted(r, g, b, tints[j / 16])
                                              : 0xFF000000u | static_cast<uint32_t>(r << 16 | g << 8 | b);
      const int x = j * hRepeat;
      const int end = std::min(x + hRepeat, surfaceWidth);
      for (int k = x; k < end; ++k) out[k] = pixel;
    }
    const int lastCopy = std::min(i * vRepeat + vRepeat, surfaceHeight);
    for (int k = i * vRepeat + 1; k < lastCopy; ++k)
      std::memcpy(surface.scanLine(k), out, rowBytes);
  }
  for (int k = rows * vRepeat; k < surfaceHeight; ++k) std::memset(surface.scanLine(k), 0xFF, rowBytes);
  return 0;
}

int DISP_UpdateOverlay(DispHandle* handle, const PictureView* view, int flags) {
  return DISP_ShowFrame(handle, view, flags, nullptr, 1, 1);
}

}  // namespace kelo
