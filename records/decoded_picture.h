// A decoded frame or field with the motion data later pictures and the deblocking filter read
// (DecodedPicture), and one entry of the decoded picture buffer (FrameBuffer).
//
// Ownership: pictures are created with CreatePicture() and held by std::shared_ptr. The
// decoder owns its current picture; storing it hands it to the Dpb, whose FrameBuffer then
// owns the picture and the pictures derived from it (the fields of a frame, the frame of a
// field pair). The links frame / topField / bottomField and the entries of the reference
// lists are non-owning pointers, valid while the owning FrameBuffer holds the pictures.
// Sample planes may be shared between pictures (a field derived from a frame is a view of the
// frame's rows).
#pragma once

#include <array>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/sample.h"
#include "records/block_motion.h"
#include "records/ref_plane.h"
#include "syntax/picture_structure.h"
#include "syntax/slice_header.h"

namespace kelo {

struct PictureAnalysis;  // the analysis record of a decoded picture, defined by the engine
struct DecodedPicture;

// Identity of a reference picture, stored per 4x4 block for co-located and deblocking use:
// (serial << 2) | structure. The serial numbers the content of one frame buffer (a frame, or a
// pair of fields) and is unique within a Dpb, so distinct pictures never share an identity even
// when their order counts are equal. A frame and its two fields share the serial.
using RefPicId = int32_t;
inline constexpr RefPicId kNoRefPicId = INT32_MIN;  // the block does not use the list

constexpr RefPicId FrameIdOf(RefPicId id) {
  return id & ~3;
}
constexpr RefPicId FieldIdOf(RefPicId id, PictureStructure parity) {
  return (id & ~3) | static_cast<RefPicId>(parity);
}
constexpr PictureStructure StructureOfId(RefPicId id) {
  return static_cast<PictureStructure>(id & 3);
}

class PlanePool;

// A plane of samples: 8-bit samples (Sample), or 16-bit words (WideSample) for streams above 8
// bits. Copies share the samples.
class Plane {
 public:
  Plane() = default;
  // A plane of its own of samples of `sampleBytes` bytes (1 or 2); rows are padded to a
  // multiple of 32 samples. Without a pool it is zero-filled. With a pool the samples come from
  // it uninitialised (whoever takes them writes every sample before it is read) and go back to
  // it when the last copy of the plane is gone.
  Plane(int width, int height, PlanePool* pool = nullptr, int sampleBytes = 1);

  // The rows of one parity of a frame plane (a field view sharing the samples).
  static Plane FieldOf(const Plane& frame, bool bottom);

  int width() const { return width_; }
  int height() const { return height_; }
  ptrdiff_t stride() const { return stride_; }  // in samples
  int sampleBytes() const { return sampleBytes_; }
  bool wide() const { return sampleBytes_ == 2; }
  bool empty() const { return storage_ == nullptr; }

  // Rows of a plane of samples of type S (its sampleBytes() bytes).
  template <typename S>
  S* rowOf(int y) {
    assert(sizeof(S) == static_cast<size_t>(sampleBytes_));
    return reinterpret_cast<S*>(storage_.get()) + offset_ + y * stride_;
  }
  template <typename S>
  const S* rowOf(int y) const {
    assert(sizeof(S) == static_cast<size_t>(sampleBytes_));
    return reinterpret_cast<const S*>(storage_.get()) + offset_ + y * stride_;
  }
  // Rows of an 8-bit plane.
  Sample* row(int y) { return rowOf<Sample>(y); }
  const Sample* row(int y) const { return rowOf<Sample>(y); }
  Sample& at(int x, int y) { return row(y)[x]; }
  Sample at(int x, int y) const { return row(y)[x]; }
  // Row y as bytes and the byte count of a row's samples, for copies of either sample width.
  uint8_t* rowBytes(int y) { return storage_.get() + (offset_ + y * stride_) * sampleBytes_; }
  const uint8_t* rowBytes(int y) const {
    return storage_.get() + (offset_ + y * stride_) * sampleBytes_;
  }
  size_t rowByteCount() const { return static_cast<size_t>(width_) * sampleBytes_; }
  // The sample at (x, y) of a plane of either width.
  int value(int x, int y) const {
    return wide() ? int{rowOf<WideSample>(y)[x]} : int{rowOf<Sample>(y)[x]};
  }

  // The plane as a reference for interpolation.
  template <typename S>
  RefPlaneOf<S> refOf() const {
    return {rowOf<S>(0), width_, height_, stride_};
  }
  RefPlane ref() const { return refOf<Sample>(); }

  void Fill(int value);
  // Fills the w x h rectangle at (x, y).
  void Fill(int x, int y, int w, int h, int value);

 private:
  friend class PlanePool;
  std::shared_ptr<uint8_t[]> storage_;
  ptrdiff_t offset_ = 0;  // in samples
  ptrdiff_t stride_ = 0;
  int width_ = 0;
  int height_ = 0;
  int sampleBytes_ = 1;
};

// Sample buffers recycled from plane to plane: the planes of finished pictures and their
// analysis stages are freed in batches (when the picture ring evicts them) while new pictures
// of the same size are created, and a buffer taken again is neither mapped nor faulted in anew.
// At most kMaxFreeBytes of free buffers are kept; buffers still in use when the pool goes away
// are freed by their last plane.
class PlanePool {
 public:
  static constexpr size_t kMaxFreeBytes = size_t{128} << 20;

  PlanePool();
  // A buffer of `size` bytes, uninitialised.
  std::shared_ptr<uint8_t[]> Take(size_t size);
  // Bytes of the free buffers kept.
  size_t freeBytes() const;

 private:
  struct Shelf;
  std::shared_ptr<Shelf> shelf_;
};

// Identities of the pictures of each reference list of one slice: lists 0 and 1 are RefPicList0
// and RefPicList1, 2/3 the lists of top field macroblocks and 4/5 those of bottom field
// macroblocks of an MBAFF frame. Entry i of list l is the identity for ref_idx i.
struct SliceRefIds {
  std::array<std::vector<RefPicId>, 6> lists;
};

// The reference lists of a slice: RefPicList0, RefPicList1 and, for frames, the lists of top
// (2, 3) and bottom (4, 5) field macroblocks. Entry i is the picture of ref_idx i; entries that
// name no picture are the Dpb's noReferencePicture. Valid until the Dpb next changes.
using RefPicLists = std::array<std::vector<const DecodedPicture*>, 6>;

// The sizes a picture is created with, taken from the active SPS.
struct PictureFormat {
  int picWidthInMbs = 0;
  int frameHeightInMbs = 0;  // (2 - frame_mbs_only_flag) * PicHeightInMapUnits
  int chromaFormatIdc = 1;   // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
  bool frameMbsOnlyFlag = true;
  int bitDepthLuma = 8;  // BitDepthY and BitDepthC: planes of 16-bit samples when one is above 8
  int bitDepthChroma = 8;
};

struct DecodedPicture {
  // Identity and order.
  PictureStructure structure = kFrame;
  RefPicId id = 0;  // given when the picture enters the Dpb (0 before, and for the placeholder)
  int poc = 0;      // order count of this picture
  int topPoc = 0;
  int bottomPoc = 0;
  int framePoc = 0;
  unsigned frameNum = 0;
  int picNum = 0;
  int longTermPicNum = 0;
  int longTermFrameIdx = 0;
  int decodingNumber = 0;  // 0 for derived, combined and non-existing pictures

  // Marking state.
  bool isLongTerm = false;
  bool usedForReference = false;
  bool isOutput = false;     // output already, or never to be output
  bool nonExisting = false;  // inferred for a frame_num gap
  bool recoveryFrame = false;
  // Its samples and motion are not those of its decoding: a placeholder (PlaceholderOf), or a
  // picture decoded from the motion of one.
  bool contentsUnknown = false;

  // From the picture's slices.
  int sliceType = 0;  // SliceTypeCode of the first slice
  bool idrFlag = false;
  // dec_ref_pic_marking() of the first slice; the Dpb applies the operations when it stores the
  // picture and then clears operationCount.
  RefPicMarking marking;
  int qp = 0;

  // From the active SPS.
  int chromaFormatIdc = 1;
  bool frameMbsOnlyFlag = true;
  int bitDepthLuma = 8;
  int bitDepthChroma = 8;

  // A tone mapping SEI pending when the picture started, with the picture's own copy of its
  // look-up table (2^toneMappingBitDepth entries; empty when the message has none).
  bool toneMappingPresent = false;
  int toneMapId = 0;
  int toneMappingBitDepth = 0;  // coded_data_bit_depth
  std::vector<uint8_t> toneMappingTable;

  // Coding.
  bool codedFrame = false;  // decoded as a frame (also inferred frames and fields split off one)
  bool mbaffFrameFlag = false;

  // Sizes of this frame or field (a field has half the frame's rows).
  int width = 0;
  int height = 0;
  int chromaWidth = 0;  // 0 for monochrome pictures
  int chromaHeight = 0;
  int picWidthInMbs = 0;
  int picHeightInMbs = 0;
  int picSizeInMbs = 0;

  Plane luma;
  Plane chroma[2];  // empty for monochrome pictures

  // The tables below are empty in pictures the Dpb derives (fields split off a frame, frames
  // combined from fields, grey partners of unpaired fields) and in inferred frames: direct
  // prediction reads a decoded frame or field, and such pictures count as intra.
  //
  // Per macroblock position (mbX + mbY * picWidthInMbs; in an MBAFF frame macroblock address
  // a sits at mbX = (a / 2) % picWidthInMbs, mbY = 2 * ((a / 2) / picWidthInMbs) + a % 2).
  std::vector<uint8_t> mbFieldFlags;  // 1 for a field macroblock of an MBAFF frame
  std::vector<int16_t> sliceIds;      // slice number, -1 where no slice decoded the macroblock
  int maxSliceId = 0;

  // Per 4x4 block in raster order of the picture (blocksPerRow = 4 * picWidthInMbs); a
  // macroblock's 16 blocks lie at its position as above (decoding layout in MBAFF frames).
  std::vector<BlockMotion> motion;
  int blocksPerRow = 0;

  // Per slice: identities of its reference lists (filled by StoreListIdentifiers).
  std::vector<SliceRefIds> sliceRefIds;

  // The identities the blocks' refSlot values stand for: entry 0 is kNoRefPicId, the others
  // are distinct (RefSlotFor adds them).
  std::vector<RefPicId> refPicIds{kNoRefPicId};

  // Links (non-owning): the fields of a frame, the frame of a field; null when absent.
  DecodedPicture* frame = nullptr;
  DecodedPicture* topField = nullptr;
  DecodedPicture* bottomField = nullptr;

  // Analysis data travelling with the picture to the picture ring; null for derived pictures.
  std::shared_ptr<PictureAnalysis> analysis;

  // Separately coded colour planes (decoder/colour_planes.h): the pictures of planes 1 and 2,
  // each decoded like a monochrome picture with its own macroblocks and motion. Their luma
  // planes are this picture's chroma planes (Cb for plane 1, Cr for plane 2); this picture is
  // plane 0. Null for pictures without separate planes and for derived pictures.
  std::shared_ptr<DecodedPicture> colourPlanes[2];

  BlockMotion* mbMotion(int mbX, int mbY) {
    return motion.data() + static_cast<ptrdiff_t>(mbY) * 4 * blocksPerRow + mbX * 4;
  }
  const BlockMotion* mbMotion(int mbX, int mbY) const {
    return motion.data() + static_cast<ptrdiff_t>(mbY) * 4 * blocksPerRow + mbX * 4;
  }
  // The identity of the picture block `b` of this picture refers to through list `list`
  // (kNoRefPicId when it does not use the list).
  RefPicId refPicIdOf(const BlockMotion& b, int list) const { return refPicIds[b.refSlot[list]]; }
  // The refSlot value of identity `id`, added to refPicIds when new. A picture refers to at
  // most kMaxRefSlots - 1 pictures (a decoded picture buffer holds far fewer identities); a
  // further one is refused (error 500).
  static constexpr size_t kMaxRefSlots = 256;
  uint8_t RefSlotFor(RefPicId id);

  bool isField() const { return structure != kFrame; }
  // 1 for 8-bit samples, 2 for the 16-bit samples of streams above 8 bits.
  int sampleBytes() const { return SampleBytesFor(bitDepthLuma, bitDepthChroma); }
};

// Creates a picture of the given structure: with withPlanes, planes (zero-filled without a pool;
// with one, each macroblock's samples are set when it is first decoded,
// InitialiseMacroblockSamples), per-macroblock maps (sliceIds -1) and, with withMotion, the
// per-block motion (refIdx -1). Derived pictures are created without motion tables of their
// own.
std::shared_ptr<DecodedPicture> CreatePicture(PictureStructure structure,
                                              const PictureFormat& format, bool withMotion,
                                              PlanePool* pool = nullptr, bool withPlanes = true);

// A copy of a picture's values without its samples, motion and analysis (contentsUnknown): what
// a decoder that did not decode the picture keeps of it in its buffer.
std::shared_ptr<DecodedPicture> PlaceholderOf(const DecodedPicture& picture);

// Copies the picture-level values a picture derived from `source` (a field of a frame, the
// frame of a field pair, the picture of another colour plane) shares with it: frame and picture
// numbers, coding values, chroma format, cropping and widths.
void CopySharedPictureValues(const DecodedPicture& source, DecodedPicture& p);

// One entry of the decoded picture buffer: a frame and/or its two fields. Masks: bit 0 top
// field, bit 1 bottom field (3 = frame or both fields).
struct FrameBuffer {
  uint8_t usedMask = 0;               // parts present
  uint8_t referenceMask = 0;          // parts marked used for reference
  uint8_t longTermMask = 0;           // parts marked used for long-term reference
  uint8_t originalReferenceMask = 0;  // parts that had nal_ref_idc != 0 when stored
  unsigned frameNum = 0;
  bool recoveryFrame = false;
  int frameNumWrap = 0;  // FrameNumWrap, derived for each slice
  int longTermFrameIdx = 0;
  bool isOutput = false;
  int poc = 0;  // of the frame, of the first field stored, or of the combined frame
  std::shared_ptr<DecodedPicture> frame;
  std::shared_ptr<DecodedPicture> topField;
  std::shared_ptr<DecodedPicture> bottomField;

  bool isReference() const;  // any part marked used for reference
};

}  // namespace kelo
