// The record behind a DispHandle: the owner window and the three surfaces.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kelo {

// Paints the presented picture into the owner window's paint events, below whatever the
// window paints itself.
class PresentFilter final : public QObject {
 public:
  explicit PresentFilter(struct DispHandle* handle) : handle_(handle) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct DispHandle* handle_;
};

struct DispHandle {
  QPointer<QWidget> window;  // null: not initialised
  int originX = 0, originY = 0;
  int videoWidth = 0, videoHeight = 0;
  double zoom = 1.0;                      // the scale the primary surface is painted at
  QRect clip;                             // where in the window it may be painted; null: anywhere
  std::unique_ptr<PresentFilter> device;  // exists once DISP_Init succeeded
  QImage primary;                         // what the window shows at the origin: the presented part
  QImage composition;                     // the frame surface plus the overlays
  QImage frame;                           // the converted picture and its text
  // A composition buffer not presented: while the presented picture shares the composition's
  // pixels, the next DISP_UpdateVideo writes into this one instead of copying them.
  QImage spare;
};

// Every surface holds 32-bit pixels 0xFFRRGGBB; raw colours are stored with the top byte set.
inline uint32_t SurfacePixel(uint32_t raw) {
  return raw | 0xFF000000u;
}

// A colour reference 0x00BBGGRR as a surface pixel.
inline uint32_t PixelOfColourRef(uint32_t ref) {
  return SurfacePixel(((ref & 0xFFu) << 16) | (ref & 0xFF00u) | ((ref >> 16) & 0xFFu));
}

// Writes pixels of one surface, clipped to it; takes the surface's rows once (a QImage row
// lookup checks for sharing on every call).
class SurfaceWriter {
 public:
  explicit SurfaceWriter(QImage& surface)
      : bits_(reinterpret_cast<uint32_t*>(surface.bits())),
        stride_(surface.bytesPerLine() / 4),
        width_(surface.width()),
        height_(surface.height()) {}
  void Put(int x, int y, uint32_t pixel) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    bits_[static_cast<ptrdiff_t>(y) * stride_ + x] = pixel;
  }

 private:
  uint32_t* bits_;
  ptrdiff_t stride_;
  int width_, height_;
};

inline void PutPixel(QImage& surface, int x, int y, uint32_t pixel) {
  SurfaceWriter(surface).Put(x, y, pixel);
}

}  // namespace kelo
