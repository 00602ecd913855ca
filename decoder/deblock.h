// The deblocking filter of a decoded picture (8.7) with the capture of every edge's boundary
// strength for the analysis record.
//
// The decoder keeps one DeblockMb per macroblock address while it decodes a picture and, when
// the picture is complete (after the pre-loop-filter copy), calls DeblockPicture once. The
// filter changes the planes in place and writes the strengths of every macroblock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/sample.h"
#include "records/block_motion.h"

namespace kelo {

// Reference identifier of a list a 4x4 block does not use (ref_idx -1). No picture has it.
inline constexpr uint8_t kNoReference = 0;

// DeblockMb::flags bits.
enum DeblockMbFlag : uint8_t {
  kDeblockIntra = 1,         // I4x4, I8x8, I16x16, SI or I_PCM macroblock
  kDeblockSpSi = 2,          // the macroblock's slice is an SP or SI slice (filtered as if intra)
  kDeblockField = 4,         // field macroblock of an MBAFF frame (ignored in other pictures)
  kDeblockTransform8x8 = 8,  // transform_size_8x8_flag 1
};

// What the filter reads of one macroblock. Fill every field of every macroblock of the picture;
// unused lists need kNoReference (0), which names no picture.
struct DeblockMb {
  // Motion per 4x4 block, index 4 * blockRow + blockColumn inside the macroblock, as the
  // picture stores it. Per list, refSlot identifies the picture the block refers to (two blocks
  // refer to the same picture exactly when their identifiers are equal) or is kNoReference, and
  // mv is the vector in quarter samples (vertical component in field units for field
  // macroblocks and field pictures). refIdx is not read, nor vectors of a list whose identifier
  // is kNoReference. Intra macroblocks need no motion.
  BlockMotion motion[16];
  int32_t sliceId;     // slice number; equal numbers = same slice (disable_deblocking_filter_idc 2)
  uint16_t codedLuma;  // bit 4 * blockRow + blockColumn: the luma transform block covering the
                       // 4x4 block has non-zero levels (all four bits of a coded 8x8 block);
                       // the low 16 bits of MbRecord::codedBits[0]. Only luma levels count,
                       // in 4:4:4 as well.
  uint8_t flags;       // DeblockMbFlag bits
  uint8_t disableIdc;  // disable_deblocking_filter_idc of the slice (0, 1 or 2)
  int8_t filterOffsetA;  // FilterOffsetA = 2 * slice_alpha_c0_offset_div2 of the slice
  int8_t filterOffsetB;  // FilterOffsetB = 2 * slice_beta_offset_div2 of the slice
  int8_t qp;             // QPY (0 for I_PCM and lossless macroblocks; below 0 above 8 bits)
  int8_t qpC[2];         // QPC of Cb and Cr for that QPY (for I_PCM those of QPY 0)
};
static_assert(sizeof(DeblockMb) == 208, "DeblockMb is kept per macroblock of the picture");

enum class DeblockStructure : uint8_t {
  kFrame,       // progressive or non-MBAFF frame
  kField,       // a field picture (top or bottom), its planes given as the field's own lines
  kMbaffFrame,  // frame with mb_adaptive_frame_field_flag: macroblocks in pair order
};

struct DeblockGeometry {
  int widthMbs = 0;   // PicWidthInMbs
  int heightMbs = 0;  // macroblock rows of the picture (a field has half those of its frame)
  // ChromaArrayType: 0 (4:0:0, or one colour plane of a picture with separate planes, which is
  // deblocked as luma with that plane's records), 1 4:2:0, 2 4:2:2, 3 4:4:4.
  int chromaArrayType = 1;
  DeblockStructure structure = DeblockStructure::kFrame;

  int sizeInMbs() const { return widthMbs * heightMbs; }
};

// One sample plane: data points at the top-left sample, stride is the distance between two
// lines of the picture being filtered in samples (for a field stored inside its frame, twice
// the frame's stride with data at the field's first line).
// Planes of 16-bit samples (streams above 8 bits) give wideData and their bit depth instead.
struct DeblockPlane {
  Sample* data = nullptr;
  ptrdiff_t stride = 0;
  WideSample* wideData = nullptr;
  int bitDepth = 8;
};

struct DeblockPlanes {
  DeblockPlane luma;
  DeblockPlane chroma[2];  // Cb, Cr; not read when chromaArrayType is 0
};

// Boundary strengths of one macroblock as the analysis keeps them (edgeStrengths):
// bS[direction][edge][k], direction 0 vertical edges, 1 horizontal edges; edge 0 is the left or
// top macroblock edge, edges 1..3 the internal edges at 4, 8 and 12 luma samples; k the luma
// line (vertical edges) or column (horizontal edges) along the edge. Edges that are not
// filtered keep 0. For the top edge of a frame macroblock over a field pair in an MBAFF frame
// the strengths are those of the second pass (against the bottom field macroblock).
struct MbStrengths {
  uint8_t bS[2][4][16];
};
static_assert(sizeof(MbStrengths) == 128, "128 strength bytes per macroblock");

// Filters the picture in macroblock address order and writes the strengths of every
// macroblock (strengths[addr], every byte written). `mbs` and `strengths` hold
// geometry.sizeInMbs() entries and the planes hold 16 * widthMbs by 16 * heightMbs luma
// samples (chroma scaled by the format). Returns false, touching nothing, when the sizes do
// not agree or the geometry is not one of a picture.
bool DeblockPicture(const DeblockGeometry& geometry, std::span<const DeblockMb> mbs,
                    const DeblockPlanes& planes, std::span<MbStrengths> strengths);

}  // namespace kelo
