// Concealment of lost macroblocks: when a picture is finished, the macroblocks that no slice
// decoded (errFlag 1) are filled from their surroundings before the picture is stored. I and SI
// pictures are concealed spatially (interpolation from the neighbouring blocks), the others
// temporally (a copy of the reference, or the motion of a neighbour chosen by the distortion
// along the borders). MBAFF frames are left as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "records/decoded_picture.h"

namespace kelo {

// Condition of an 8x8 luma block or a macroblock's chroma block.
enum BlockCondition : uint8_t {
  kConditionEmpty = 0,
  kConditionLost = 1,
  kConditionConcealed = 2,
  kConditionCorrect = 3,
};

// regionMode values of a RegionRecord.
enum RegionMode : uint8_t {
  kRegionCopy = 0,
  kRegionPredicted = 1,
  kRegionIntra = 2,
  kRegionCopy8x8 = 4,
  kRegionPredicted8x8 = 5,
  kRegionIntra8x8 = 6,
};

// Mode and motion of one 8x8 block, as decoding left it or concealment chose it.
struct RegionRecord {
  uint8_t regionMode = kRegionCopy;
  int xMin = 0, yMin = 0;  // luma position of the block (set when concealed)
  int mv[3] = {0, 0, 0};   // x, y in quarter samples, reference index
};

// The concealment state of one decoder: reused from picture to picture, sized on demand.
class Concealment {
 public:
  // Conceals the lost macroblocks of `picture` (after deblocking, before it is stored).
  // `list0` is list 0 of the last slice decoded (empty when that slice had none): copies come
  // from its entry 0, motion-compensated trials from the entry of the borrowed reference index.
  // Returns the number of macroblocks concealed.
  int ConcealPicture(DecodedPicture& picture, const std::vector<const DecodedPicture*>& list0);

  // Of the last picture that had lost macroblocks: its motion activity (the mean of
  // |mv x| + |mv y| over its region records) and its region records.
  int motionActivity() const { return motionActivity_; }
  // Region record k (0..3, raster order) of a macroblock.
  const RegionRecord& region(int mbAddr, int k) const { return regions_[4 * mbAddr + k]; }

 private:
  struct Neighbours {
    int count = 0;
    bool available[4] = {false, false, false, false};  // up, left, down, right
  };

  void RecordMotion(const DecodedPicture& picture);
  void MarkConditions(const DecodedPicture& picture);
  void ConcealIntraPicture(DecodedPicture& picture);
  void ConcealInterPicture(DecodedPicture& picture,
                           const std::vector<const DecodedPicture*>& list0);
  void ConcealSpatialPlane(Plane& plane, std::vector<uint8_t>& conditions, int columns, int rows,
                           int step, int blockW, int blockH, int mid);
  // The temporal concealment of one macroblock, of samples of type S.
  template <typename S>
  void ConcealTemporal(DecodedPicture& picture, const std::vector<const DecodedPicture*>& list0,
                       int mbX, int mbY);
  // Collects the four direct neighbours of cell (x, y) of a grid of conditions.
  static Neighbours Collect(const std::vector<uint8_t>& conditions, int columns, int rows, int x,
                            int y, int step);
  template <typename S>
  void Predict(const DecodedPicture& picture, const std::vector<const DecodedPicture*>& list0,
               int mbX, int mbY, int mvX, int mvY, int refIdx);
  template <typename S>
  int BorderDistortion(const DecodedPicture& picture, int mbX, int mbY) const;
  template <typename S>
  void WritePrediction(DecodedPicture& picture, int mbX, int mbY, const S (&pred)[3][256]);

  // The prediction of a candidate (luma, Cb, Cr) in samples of type S.
  template <typename S>
  struct Candidates {
    S trial[3][256] = {};  // the candidate being tried
    S best[3][256] = {};   // the kept candidate
  };
  template <typename S>
  Candidates<S>& candidates() {
    if constexpr (sizeof(S) == 1) {
      return candidates_;
    } else {
      return wideCandidates_;
    }
  }
  template <typename S>
  const Candidates<S>& candidates() const {
    return const_cast<Concealment*>(this)->candidates<S>();
  }

  int widthMbs_ = 0;
  int heightMbs_ = 0;
  int motionActivity_ = 0;
  std::vector<uint8_t> luma_;              // per 8x8 luma block, 2 * widthMbs_ per row
  std::vector<uint8_t> chroma_[2];         // per macroblock
  std::vector<RegionRecord> regions_;      // four per macroblock
  Candidates<Sample> candidates_;          // 8-bit streams
  Candidates<WideSample> wideCandidates_;  // streams above 8 bits
};

}  // namespace kelo
