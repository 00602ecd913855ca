// The display handle: binding to a window, the video surfaces, presenting.
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "kelo_utils.h"
#include "kelo_utils/disp_handle.h"

namespace kelo {

// Keeps a video picture in off-screen surfaces and paints the presented part inside the paint
// events of a bound window. All state sits in the DispHandle: DISP_GetHandle makes it, DISP_Init
// ties it to the window, and DISP_InitVideo, which needs that window, creates the surfaces. From
// then on pixels go from the frame to the composition in DISP_UpdateVideo, from there to the
// primary in DISP_UpdateRect, and to the window in the event filter. The presenting calls only
// schedule a repaint, so the primary must stay valid until the paint event arrives.
bool PresentFilter::eventFilter(QObject* watched, QEvent* event) {
  // The primary is null until the first DISP_UpdateRect after a set-up, and until then nothing is
  // painted here.
  if (event->type() != QEvent::Paint || watched != handle_->window || handle_->primary.isNull())
    return false;
  QPainter painter(handle_->window);
  if (!handle_->clip.isNull()) painter.setClipRect(handle_->clip);
  const double zoom = handle_->zoom;
  if (zoom == 1.0) {
    painter.drawImage(handle_->originX, handle_->originY, handle_->primary);
    return false;
  }
  // Whole scales repeat every sample; a smoothed picture would show values the stream lacks.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom != static_cast<int>(zoom));
  painter.drawImage(QRectF(handle_->originX, handle_->originY, handle_->primary.width() * zoom,
                           handle_->primary.height() * zoom),
                    handle_->primary);
  // False passes the event on, so the window's own paint handler still runs and draws over the
  // picture.
  return false;
}

namespace {

QImage WhiteSurface(int width, int height) {
  // A failed allocation yields a null image, which callers must test for.
  QImage surface(width, height, QImage::Format_RGB32);
  if (!surface.isNull()) surface.fill(SurfacePixel(0xFFFFFF));
  return surface;
}

// The one failure path of the set-up: everything created is released and the reason shown.
int SetupFailed(DispHandle* handle) {
  // An errno of 0 would show the text for success, so ENOMEM takes its place.
  const int code = errno != 0 ? errno : ENOMEM;
  handle->primary = QImage();
  handle->composition = QImage();
  handle->frame = QImage();
  handle->videoWidth = handle->videoHeight = 0;
  QMessageBox::critical(handle->window, "Failed to setup DirectDraw", std::strerror(code));
  return 0;
}

}  // namespace

DispHandle* DISP_GetHandle() {
  return new (std::nothrow) DispHandle;
}

void DISP_ReleaseHandle(DispHandle** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  // The QPointer reads null once the widget has been destroyed, so the filter is removed only from
  // a window that still exists.
  if ((*handle)->window != nullptr && (*handle)->device != nullptr)
    (*handle)->window->removeEventFilter((*handle)->device.get());
  // This also destroys the filter, which the handle owns and which points back at it. Nulling the
  // caller's pointer afterwards makes a second release do nothing.
  delete *handle;
  *handle = nullptr;
}

int DISP_Init(DispHandle* handle, QWidget* window) {
  if (handle == nullptr || window == nullptr) return 0;
  handle->window = window;
  // On a repeated call the assignment destroys the earlier filter, and Qt stops calling it, so the
  // picture is not painted twice.
  handle->device = std::make_unique<PresentFilter>(handle);
  window->installEventFilter(handle->device.get());
  return 1;
}

int DISP_InitVideo(DispHandle* handle, int x, int y, int width, int height) {
  // Bad arguments are refused before anything changes, so an earlier set-up survives a rejected
  // call.
  if (handle == nullptr || handle->window == nullptr || width <= 0 || height <= 0 || x < 0 || y < 0)
    return 0;
  handle->originX = x;
  handle->originY = y;
  handle->videoWidth = width;
  handle->videoHeight = height;
  handle->composition = WhiteSurface(width, height);
  handle->frame = WhiteSurface(width, height);
  // Dropping the old primary keeps a picture of the previous size from being painted before the
  // next DISP_UpdateRect.
  handle->primary = QImage();
  handle->spare = QImage();
  if (handle->composition.isNull() || handle->frame.isNull()) return SetupFailed(handle);
  return 1;
}

void DISP_CloseVideo(DispHandle* handle) {
  if (handle == nullptr) return;
  // Only the video state goes. The window, filter, zoom and clip stay, so DISP_InitVideo can
  // follow without another DISP_Init.
  handle->frame = QImage();
  handle->composition = QImage();
  handle->primary = QImage();
  handle->spare = QImage();
  handle->originX = handle->originY = handle->videoWidth = handle->videoHeight = 0;
  if (handle->window != nullptr) handle->window->update();
}

// Sets the origin without asking for a repaint, and returns the handle it was given, even when
// that is null.
DispHandle* DISP_SetOrigPoint(DispHandle* handle, int x, int y) {
  if (handle != nullptr && handle->window != nullptr) {
    handle->originX = x;
    handle->originY = y;
  }
  return handle;
}

int DISP_AdjustWindow(DispHandle* handle, int mode) {
  if (handle == nullptr || handle->window == nullptr || handle->composition.isNull()) return 0;
  if (mode == 1) {
    handle->originX = handle->originY = 0;
    handle->window->resize(handle->videoWidth, handle->videoHeight);
  } else if (mode == 2) {
    // An 800 pixel wide window and a 352 pixel wide video give 224. A video wider than the window
    // would give a negative origin, so 0 keeps its left edge in view.
    handle->originX = std::max(0, (handle->window->width() - handle->videoWidth) / 2);
    handle->originY = std::max(0, (handle->window->height() - handle->videoHeight) / 2);
  }
  // Other modes change nothing and still count as success.
  return 1;
}

int DISP_GetX(const DispHandle* handle) {
  return handle->originX;
}
int DISP_GetY(const DispHandle* handle) {
  return handle->originY;
}
int DISP_GetW(const DispHandle* handle) {
  return handle->videoWidth;
}
int DISP_GetH(const DispHandle* handle) {
  return handle->videoHeight;
}

void DISP_UpdateVideo(DispHandle* handle) {
  if (handle == nullptr || handle->frame.isNull() || handle->composition.isNull()) return;
  // After a full DISP_UpdateRect the primary shares these pixels, and writing to them would first
  // copy the whole picture only to overwrite it. The swap leaves the shared buffer in the spare.
  // Once the new composition is presented, the primary lets go of that buffer and it can be
  // reused, so two buffers alternate.
  if (!handle->composition.isDetached()) {
    if (handle->spare.size() != handle->composition.size() || !handle->spare.isDetached())
      handle->spare = QImage(handle->composition.size(), handle->composition.format());
    // If the spare could not be allocated there is no swap, and bits() below detaches the
    // composition by copying it.
    if (!handle->spare.isNull()) std::swap(handle->composition, handle->spare);
  }
  // Both surfaces were created with the same size and format, so one block copy fits. It wipes
  // overlays drawn earlier, which have to be drawn again after this call.
  std::memcpy(handle->composition.bits(), handle->frame.constBits(),
              static_cast<size_t>(handle->frame.sizeInBytes()));
}

int DISP_UpdateRect(DispHandle* handle, const DispRect* source) {
  if (handle == nullptr || handle->window == nullptr || handle->composition.isNull()) return 0;
  QRect part(0, 0, handle->videoWidth, handle->videoHeight);
  if (source != nullptr)
    part = QRect(source->left, source->top, source->right - source->left,
                 source->bottom - source->top);
  // On a 352 pixel wide surface, a source from column 300 to 400 is cut to 52 columns.
  part = part.intersected(handle->composition.rect());
  // The whole composition is presented as it is: its pixels are shared until either changes.
  handle->primary =
      part == handle->composition.rect() ? handle->composition : handle->composition.copy(part);
  // Rounding up includes a partly covered last pixel: 101 columns at zoom 1.5 cover 151.5 pixels,
  // so 152 are repainted.
  handle->window->update(handle->originX, handle->originY,
                         static_cast<int>(std::ceil(part.width() * handle->zoom)),
                         static_cast<int>(std::ceil(part.height() * handle->zoom)));
  return 1;
}

void DISP_SetZoom(DispHandle* handle, double zoom, const DispRect* clip) {
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (handle == nullptr || !(zoom > 0)) return;
  handle->zoom = zoom;
  handle->clip = clip != nullptr ? QRect(clip->left, clip->top, clip->right - clip->left,
                                         clip->bottom - clip->top)
                                 : QRect();
}

int DISP_FillScreen(DispHandle* handle, uint32_t colour, const DispRect* rect) {
  if (handle == nullptr || handle->window == nullptr || handle->primary.isNull() || rect == nullptr)
    return 0;
  QRect area(rect->left - handle->originX, rect->top - handle->originY, rect->right - rect->left,
             rect->bottom - rect->top);
  // Painting detaches the primary from a shared composition, so the fill stays out of the
  // composition and lasts only until the next DISP_UpdateRect.
  QPainter painter(&handle->primary);
  painter.fillRect(area, QColor::fromRgb(SurfacePixel(colour)));
  handle->window->update();
  return 1;
}

// The returned image still belongs to the handle: later display calls can change it, and it must
// not be used after the handle is released.
const QImage* DISP_GetSurface(const DispHandle* handle, int surface) {
  if (handle == nullptr) return nullptr;
  const QImage* image = surface == kDispPrimary       ? &handle->primary
                        : surface == kDispComposition ? &handle->composition
                        : surface == kDispFrame       ? &handle->frame
                                                      : nullptr;
  return image != nullptr && !image->isNull() ? image : nullptr;
}

}  // namespace kelo
