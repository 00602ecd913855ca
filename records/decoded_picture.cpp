/*
 * Allocates the planes and per-macroblock tables of a picture, recycles sample buffers between
 * pictures, and copies picture-level values to derived pictures and placeholders. CreatePicture
 * works out the sizes and builds each Plane, which takes its bytes from the pool or from a zeroed
 * allocation. A pool buffer's deleter holds the shelf, so when the last plane sharing the buffer
 * goes, it returns there under the mutex and a later Take of the same size finds it.
 */
#include "records/decoded_picture.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace kelo {

namespace {

constexpr int kRowAlignment = 32;

// h rows of `width` samples from p; a constant width makes each row one or two vector stores
// (macroblock areas are 16, 8 or 4 samples wide).
template <int width, typename S>
void FillRows(S* p, ptrdiff_t stride, int h, S value) {
  for (int i = 0; i < h; ++i, p += stride) std::fill_n(p, width, value);
}

// Fills a w x h area of samples of type S; the widths of macroblock areas take fixed-width
// row stores.
template <typename S>
void FillArea(S* p, ptrdiff_t stride, int w, int h, S value) {
  switch (w) {
    case 16:
      return FillRows<16>(p, stride, h, value);
    case 8:
      return FillRows<8>(p, stride, h, value);
    case 4:
      return FillRows<4>(p, stride, h, value);
    default:
      for (int i = 0; i < h; ++i, p += stride) std::fill_n(p, w, value);
  }
}

}  // namespace

// The stride is rounded up in samples, not bytes: width 176 gives 207 / 32 * 32 = 192, which is
// 384 bytes per row with 16-bit samples.
Plane::Plane(int width, int height, PlanePool* pool, int sampleBytes)
    : stride_((width + kRowAlignment - 1) / kRowAlignment * kRowAlignment),
      width_(width),
      height_(height),
      sampleBytes_(sampleBytes) {
  // The cast on the first factor makes the whole product size_t arithmetic rather than int.
  const size_t size = static_cast<size_t>(stride_) * height * sampleBytes;
  storage_ = pool != nullptr ? pool->Take(size) : std::make_shared<uint8_t[]>(size);
}

// The free buffers, shared by the pool and every buffer it handed out.
struct PlanePool::Shelf {
  std::mutex mutex;  // planes may be dropped on another thread than the one decoding
  std::vector<std::pair<size_t, uint8_t*>> free;
  // Sum of the sizes in free; Take and Give change both under the mutex, so the sum stays exact.
  size_t freeBytes = 0;

  // Each buffer handed out keeps the shelf alive through its deleter, so by now every buffer is
  // either on the shelf or already deleted.
  ~Shelf() {
    for (auto& [size, samples] : free) delete[] samples;
  }
  uint8_t* Take(size_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& entry : free) {
      // Only an exact size matches: the deleter later gives the buffer back under the requested
      // size.
      if (entry.first != size) continue;
      uint8_t* samples = entry.second;
      // The last entry fills the gap, as order does not matter. The pointer is read out
      // beforehand, and the loop must not continue after pop_back.
      entry = free.back();
      free.pop_back();
      freeBytes -= size;
      return samples;
    }
    return nullptr;
  }
  void Give(size_t size, uint8_t* samples) {
    std::lock_guard<std::mutex> lock(mutex);
    // With 120 MiB kept, a 10 MiB buffer is deleted because 130 exceeds 128; reaching exactly 128
    // MiB is still allowed.
    if (freeBytes + size > kMaxFreeBytes) {
      delete[] samples;
      return;
    }
    free.emplace_back(size, samples);
    freeBytes += size;
  }
};

PlanePool::PlanePool() : shelf_(std::make_shared<Shelf>()) {}

std::shared_ptr<uint8_t[]> PlanePool::Take(size_t size) {
  uint8_t* samples = shelf_->Take(size);
  if (samples == nullptr) samples = new uint8_t[size];
  return std::shared_ptr<uint8_t[]>(samples,
                                    [shelf = shelf_, size](uint8_t* s) { shelf->Give(size, s); });
}

size_t PlanePool::freeBytes() const {
  std::lock_guard<std::mutex> lock(shelf_->mutex);
  return shelf_->freeBytes;
}

Plane Plane::FieldOf(const Plane& frame, bool bottom) {
  Plane field = frame;
  // The bottom field starts one row down and the doubled stride skips the other parity. With
  // stride 192, bottom row 1 lies at 192 + 384 = 576, which is frame row 3. Writes through the
  // view change the frame.
  field.offset_ = frame.offset_ + (bottom ? frame.stride_ : 0);
  field.stride_ = frame.stride_ * 2;
  field.height_ = frame.height_ / 2;
  return field;
}

void Plane::Fill(int value) {
  Fill(0, 0, width_, height_, value);
}

// Nothing is clipped: the rectangle must lie inside the plane and value must fit the sample type,
// as the cast would cut it off.
void Plane::Fill(int x, int y, int w, int h, int value) {
  if (wide()) {
    FillArea(rowOf<WideSample>(y) + x, stride_, w, h, static_cast<WideSample>(value));
  } else {
    FillArea(row(y) + x, stride_, w, h, static_cast<Sample>(value));
  }
}

// Structure, order counts and heights are left to the caller, because a field and its frame differ
// in them.
void CopySharedPictureValues(const DecodedPicture& source, DecodedPicture& p) {
  p.frameNum = source.frameNum;
  p.picNum = source.picNum;
  p.longTermFrameIdx = source.longTermFrameIdx;
  p.nonExisting = source.nonExisting;
  p.recoveryFrame = source.recoveryFrame;
  p.isOutput = source.isOutput;
  p.sliceType = source.sliceType;
  p.idrFlag = source.idrFlag;
  p.qp = source.qp;
  p.chromaFormatIdc = source.chromaFormatIdc;
  p.frameMbsOnlyFlag = source.frameMbsOnlyFlag;
  p.bitDepthLuma = source.bitDepthLuma;
  p.bitDepthChroma = source.bitDepthChroma;
  p.width = source.width;
  p.chromaWidth = source.chromaWidth;
  p.picWidthInMbs = source.picWidthInMbs;
}

std::shared_ptr<DecodedPicture> CreatePicture(PictureStructure structure,
                                              const PictureFormat& format, bool withMotion,
                                              PlanePool* pool, bool withPlanes) {
  auto picture = std::make_shared<DecodedPicture>();
  DecodedPicture& p = *picture;
  p.structure = structure;
  p.chromaFormatIdc = format.chromaFormatIdc;
  p.frameMbsOnlyFlag = format.frameMbsOnlyFlag;
  p.bitDepthLuma = format.bitDepthLuma;
  p.bitDepthChroma = format.bitDepthChroma;
  // Reads the two bit depths, so it has to follow their assignment.
  const int bytes = p.sampleBytes();
  p.codedFrame = structure == kFrame;
  p.picWidthInMbs = format.picWidthInMbs;
  p.picHeightInMbs = structure == kFrame ? format.frameHeightInMbs : format.frameHeightInMbs / 2;
  p.picSizeInMbs = p.picWidthInMbs * p.picHeightInMbs;
  p.width = p.picWidthInMbs * 16;
  p.height = p.picHeightInMbs * 16;
  if (format.chromaFormatIdc != 0) {
    // A 1920x1088 frame gets 960x544 chroma for 4:2:0, 960x1088 for 4:2:2 and full size for 4:4:4.
    p.chromaWidth = format.chromaFormatIdc == 3 ? p.width : p.width / 2;
    p.chromaHeight = format.chromaFormatIdc == 1 ? p.height / 2 : p.height;
    if (withPlanes) {
      p.chroma[0] = Plane(p.chromaWidth, p.chromaHeight, pool, bytes);
      p.chroma[1] = Plane(p.chromaWidth, p.chromaHeight, pool, bytes);
    }
  }
  if (withPlanes) p.luma = Plane(p.width, p.height, pool, bytes);
  p.mbFieldFlags.assign(p.picSizeInMbs, 0);
  p.sliceIds.assign(p.picSizeInMbs, -1);
  if (withMotion) {
    p.blocksPerRow = p.picWidthInMbs * 4;
    p.motion.assign(static_cast<size_t>(p.picSizeInMbs) * 16, BlockMotion{});
  }
  return picture;
}

// Entries are only appended here, so slots already stored in motion blocks stay valid. kNoRefPicId
// is found at slot 0.
uint8_t DecodedPicture::RefSlotFor(RefPicId id) {
  for (size_t slot = 0; slot < refPicIds.size(); ++slot) {
    if (refPicIds[slot] == id) return static_cast<uint8_t>(slot);
  }
  // Checked after the search, so known identities still resolve in a full table. The limit of 256
  // keeps the highest slot at 255, which fits uint8_t.
  if (refPicIds.size() >= kMaxRefSlots)
    Fail(kRangeCode, "too many reference pictures in a picture");
  refPicIds.push_back(id);
  return static_cast<uint8_t>(refPicIds.size() - 1);
}

// The identity and sizes are kept although the planes stay empty, so check contentsUnknown before
// reading samples. Links to frame and fields stay null.
std::shared_ptr<DecodedPicture> PlaceholderOf(const DecodedPicture& picture) {
  auto copy = std::make_shared<DecodedPicture>();
  DecodedPicture& c = *copy;
  CopySharedPictureValues(picture, c);
  c.structure = picture.structure;
  c.id = picture.id;
  c.poc = picture.poc;
  c.topPoc = picture.topPoc;
  c.bottomPoc = picture.bottomPoc;
  c.framePoc = picture.framePoc;
  c.longTermPicNum = picture.longTermPicNum;
  c.decodingNumber = picture.decodingNumber;
  c.isLongTerm = picture.isLongTerm;
  c.usedForReference = picture.usedForReference;
  c.contentsUnknown = true;
  c.marking = picture.marking;
  c.codedFrame = picture.codedFrame;
  c.mbaffFrameFlag = picture.mbaffFrameFlag;
  c.height = picture.height;
  c.chromaHeight = picture.chromaHeight;
  c.picHeightInMbs = picture.picHeightInMbs;
  c.picSizeInMbs = picture.picSizeInMbs;
  return copy;
}

bool FrameBuffer::isReference() const {
  // Either source is enough: a mark in the mask, or the flag of a picture that is present.
  if (referenceMask != 0) return true;
  const DecodedPicture* parts[] = {frame.get(), topField.get(), bottomField.get()};
  return std::any_of(std::begin(parts), std::end(parts),
                     [](const DecodedPicture* p) { return p && p->usedForReference; });
}

}  // namespace kelo
