// x264 streams of single-macroblock pictures for the entropy decoding tests, and the
// partition shapes a small macroblock parser needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "syntax/bit_reader.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace kelo {

struct StreamCase {
  const char* name;
  const char* pixFmt;  // yuv420p, yuv422p or yuv444p
  const char* x264Options;
  bool inter = false;       // the stream has P and B slices
  bool interlaced = false;  // 16x32 pictures woven from two moving 16x16 ones (MBAFF)
};

// kStreamPictures pictures of 16x16 samples cut from a moving test pattern (or 16x32 ones
// woven from two of them), encoded by x264 with the case's options; empty when ffmpeg or
// x264 is missing.
inline constexpr int kStreamPictures = 24;
std::vector<uint8_t> EncodeX264Stream(const StreamCase& c);

struct SliceInfo {
  const SliceHeader& header;
  const SeqParamSet& sps;
  const PicParamSet& pps;
  const ActiveFormat& format;
};
// Calls `slice` for every slice of an Annex B stream with the reader at the slice data;
// returns the number of slices of each slice type (index 0 P .. 4 SI).
std::vector<int> ForEachSlice(const std::vector<uint8_t>& stream,
                              const std::function<void(BitReader&, const SliceInfo&)>& slice);

// Position of the 4x4 block luma4x4BlkIdx in 4x4 units, and the inverse.
inline int BlockX(int blk) {
  return (blk >> 2 & 1) * 2 + (blk & 1);
}
inline int BlockY(int blk) {
  return (blk >> 3) * 2 + (blk >> 1 & 1);
}
inline int BlockAt(int x, int y) {
  return ((y >> 1) * 2 + (x >> 1)) * 4 + (y & 1) * 2 + (x & 1);
}

// Prediction lists of a partition: bit 0 list 0, bit 1 list 1 (0 for direct prediction).
inline constexpr int kL0 = 1, kL1 = 2, kBi = 3;

struct Partition {
  int x, y, width, height;  // in 4x4 blocks
  int lists;
};

struct SubMbShape {
  int lists;          // 0 for B_Direct_8x8
  int width, height;  // of each sub-macroblock partition, in 4x4 blocks
};

// Tables 7-17 and 7-18.
SubMbShape SubMbTypeShape(bool bSlice, int subMbType);
// Partitions of the inter mb_type values of Tables 7-13 and 7-14 other than the 8x8 types
// and B_Direct_16x16.
std::vector<Partition> MbPartitions(bool bSlice, int mbType);

}  // namespace kelo
