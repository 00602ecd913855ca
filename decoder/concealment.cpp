#include "decoder/concealment.h"

#include <cstdlib>
#include <cstring>

#include "macroblock/interpolation.h"
#include "records/picture_analysis.h"

namespace kelo {

namespace {

// The nx and ny tables and the rows of kAdjoining list the sides in this same order, so they have
// to change together.
constexpr int kUp = 0, kLeft = 1, kDown = 2, kRight = 3;
constexpr int kCopyActivityLimit = 8;  // below this mean motion lost macroblocks are copied

// Whether the picture's chroma planes are concealed with its luma: not with separately coded
// colour planes, whose Cb and Cr are planes of their own with their own macroblocks.
bool ConcealsChroma(const DecodedPicture& picture) {
  return !picture.chroma[0].empty() && !picture.colourPlanes[0];
}

bool IsIntraRegion(uint8_t mode) {
  return mode == kRegionIntra || mode == kRegionIntra8x8;
}
bool IsCopyRegion(uint8_t mode) {
  return mode == kRegionCopy || mode == kRegionCopy8x8;
}

// (sum + 2) / 4 with the division truncating toward zero.
int RoundedMean(int sum) {
  // A sum of 7 gives 9 / 4 = 2, but -7 gives -5 / 4 = -1.
  return (sum + 2) / 4;
}

// The order in which the blocks of a run [top, bottom] are concealed: from the correct end
// toward the lost one, or alternately from both ends when both are correct.
template <typename F>
void ForRunInOrder(int top, int bottom, int last, F&& conceal) {
  // A run that starts at the top edge can have a correct unit only below it, so it is filled
  // upward. A column lost from end to end also takes this branch.
  if (top == 0) {
    for (int y = bottom; y >= top; --y) conceal(y);
  } else if (bottom == last) {
    for (int y = top; y <= bottom; ++y) conceal(y);
  } else {
    // Rows 3 to 7 are taken as 3, 7, 4, 6, 5; the test on b keeps the middle row from being
    // concealed twice.
    for (int t = top, b = bottom; t <= b; ++t, --b) {
      conceal(t);
      if (b != t) conceal(b);
    }
  }
}

// Calls `conceal(x, y)` for every lost unit (condition <= 1 at its cell), column by column
// in `columnOrder`, each column's runs in the order above.
template <typename Order, typename F>
void ForLostUnits(const std::vector<uint8_t>& conditions, int columns, int units, int unitRows,
                  int step, Order&& columnOrder, F&& conceal) {
  for (int i = 0; i < units; ++i) {
    const int x = columnOrder(i);
    auto lost = [&](int y) {
      // One cell, the top left, stands for the whole unit. With step 2 and 12 columns, unit (3, 1)
      // is read at 1 * 2 * 12 + 3 * 2 = 30.
      return conditions[static_cast<size_t>(y) * step * columns + x * step] <= kConditionLost;
    };
    for (int y = 0; y < unitRows;) {
      if (!lost(y)) {
        ++y;
        continue;
      }
      // The end of the run is found before any of it is filled, because conceal() changes the
      // conditions that lost() reads.
      int bottom = y;
      while (bottom + 1 < unitRows && lost(bottom + 1)) ++bottom;
      ForRunInOrder(y, bottom, unitRows - 1, [&](int row) { conceal(x, row); });
      y = bottom + 1;
    }
  }
}

}  // namespace

int Concealment::ConcealPicture(DecodedPicture& picture,
                                const std::vector<const DecodedPicture*>& list0) {
  // Pictures with mbaffFrameFlag set or without macroblock records are left as they are and report
  // 0, as if nothing had been lost.
  if (picture.mbaffFrameFlag || !picture.analysis) return 0;
  widthMbs_ = picture.picWidthInMbs;
  heightMbs_ = picture.picHeightInMbs;
  int lost = 0;
  for (const MbRecord& mb : picture.analysis->mbRecords) lost += mb.errFlag != 0;
  if (lost == 0) return 0;  // no corrupted segment: nothing to record or conceal
  RecordMotion(picture);
  MarkConditions(picture);
  if (picture.sliceType == kSliceI || picture.sliceType == kSliceSI) {
    ConcealIntraPicture(picture);
  } else {
    ConcealInterPicture(picture, list0);
  }
  return lost;
}

void Concealment::RecordMotion(const DecodedPicture& picture) {
  const int size = widthMbs_ * heightMbs_;
  // Entry 4 * addr + k is the 8x8 quarter k of a macroblock: top left, top right, bottom left,
  // bottom right. Lost macroblocks keep the default record until ConcealTemporal fills it in.
  regions_.assign(static_cast<size_t>(size) * 4, RegionRecord{});
  const std::vector<MbRecord>& records = picture.analysis->mbRecords;
  const bool hasMotion = !picture.motion.empty();
  long long activity = 0;
  for (int addr = 0; addr < size; ++addr) {
    const MbRecord& mb = records[addr];
    if (mb.errFlag || mb.sliceNum < 0) continue;
    const int mbX = addr % widthMbs_, mbY = addr / widthMbs_;
    const BlockMotion* m = hasMotion ? picture.mbMotion(mbX, mbY) : nullptr;
    const bool intraMb = IsIntraMbType(mb.mbType);
    for (int k = 0; k < 4; ++k) {
      RegionRecord& r = regions_[4 * addr + k];
      const bool intraBlock = intraMb || mb.predDir[k] == kPredIntra;
      // With kMb8x8 each quarter has its own mode; otherwise all four share the macroblock's.
      const int blockMode = mb.mbType == kMb8x8 ? mb.subType[k] : mb.mbType;
      int list = 0;
      if (mb.mbType == kMbIntra16x16) {
        r.regionMode = kRegionIntra;
      } else if (intraBlock) {
        r.regionMode = kRegionIntra8x8;
      } else if (mb.sliceType == kSliceB) {
        // In B slices the mode does not tell skipped or direct blocks apart, so their stored
        // vectors are used like any others.
        r.regionMode = kRegionPredicted8x8;
      } else {
        r.regionMode = blockMode == kMbSkipOrDirect ? kRegionCopy
                       : blockMode == kMb16x16      ? kRegionPredicted
                                                    : kRegionPredicted8x8;
      }
      if (intraBlock || m == nullptr) continue;
      // Motion is stored for 4x4 blocks, so quarter 3 starts two block rows down and two blocks to
      // the right.
      const BlockMotion* b = m + (k >> 1) * 2 * picture.blocksPerRow + (k & 1) * 2;
      if (mb.sliceType == kSliceB) {
        // A negative index means that the block does not use list 0, so its vector is taken from
        // list 1.
        list = b->refIdx[0] < 0 ? 1 : 0;
      } else if (blockMode == kMbSkipOrDirect) {
        continue;  // copy: zero motion
      }
      // These quarters may hold several vectors, so the four 4x4 blocks are averaged; in the
      // others the first block speaks for the whole quarter.
      const bool mean = mb.sliceType == kSliceB || blockMode >= kSub8x4;
      if (mean) {
        int sx = 0, sy = 0;
        for (int i = 0; i < 4; ++i) {
          const BlockMotion& q = b[(i >> 1) * picture.blocksPerRow + (i & 1)];
          sx += q.mv[list].x;
          sy += q.mv[list].y;
        }
        r.mv[0] = RoundedMean(sx);
        r.mv[1] = RoundedMean(sy);
      } else {
        r.mv[0] = b->mv[list].x;
        r.mv[1] = b->mv[list].y;
      }
      r.mv[2] = b->refIdx[list];
      // Up to four regions add to a macroblock's share, but the division below is by macroblocks.
      // If every region moves by (3, -1), the activity is 4 * 4 = 16, above the copy limit of 8.
      // Lost, intra and copied blocks add nothing.
      activity += std::abs(r.mv[0]) + std::abs(r.mv[1]);
    }
  }
  motionActivity_ = size > 0 ? static_cast<int>(activity / size) : 0;
}

void Concealment::MarkConditions(const DecodedPicture& picture) {
  const int size = widthMbs_ * heightMbs_;
  const int columns = 2 * widthMbs_;
  luma_.assign(static_cast<size_t>(size) * 4, kConditionEmpty);
  for (auto& c : chroma_) c.assign(static_cast<size_t>(size), kConditionEmpty);
  const std::vector<MbRecord>& records = picture.analysis->mbRecords;
  for (int addr = 0; addr < size; ++addr) {
    const uint8_t condition = records[addr].errFlag ? kConditionLost : kConditionCorrect;
    // Luma cells run in raster order over the whole picture, unlike regions_, which is grouped by
    // macroblock. In a picture 10 macroblocks wide, address 12 has x 4 and y 2 and so covers cells
    // 44, 45, 64 and 65.
    const int x = 2 * (addr % widthMbs_), y = 2 * (addr / widthMbs_);
    for (int k = 0; k < 4; ++k)
      luma_[static_cast<size_t>(y + (k >> 1)) * columns + x + (k & 1)] = condition;
    chroma_[0][addr] = chroma_[1][addr] = condition;
  }
}

Concealment::Neighbours Concealment::Collect(const std::vector<uint8_t>& conditions, int columns,
                                             int rows, int x, int y, int step) {
  // Right and down step over the whole unit, while left and up need just one cell. Testing one
  // cell a side is enough, since a macroblock's cells are always marked alike.
  const int nx[4] = {x, x - 1, x, x + step};
  const int ny[4] = {y - 1, y, y + step, y};
  Neighbours n;
  // Two correct neighbours are enough to leave concealed ones out. With fewer, the threshold drops
  // and the count starts again; after the last round the result stands even with one neighbour or
  // none.
  for (int threshold = kConditionCorrect; threshold >= kConditionConcealed; --threshold) {
    n = Neighbours{};
    for (int i = 0; i < 4; ++i) {
      if (nx[i] < 0 || ny[i] < 0 || nx[i] >= columns || ny[i] >= rows) continue;
      if (conditions[static_cast<size_t>(ny[i]) * columns + nx[i]] < threshold) continue;
      n.available[i] = true;
      ++n.count;
    }
    if (n.count >= 2) break;
  }
  return n;
}

void Concealment::ConcealIntraPicture(DecodedPicture& picture) {
  // A 16x16 luma unit spans two cells each way, hence step 2; chroma has one condition per
  // macroblock and uses step 1. The last argument is the middle grey, 128 for 8 bits.
  ConcealSpatialPlane(picture.luma, luma_, 2 * widthMbs_, 2 * heightMbs_, 2, 16, 16,
                      1 << (picture.bitDepthLuma - 1));
  if (!ConcealsChroma(picture)) return;
  const int blockW = picture.chromaWidth / widthMbs_;
  const int blockH = picture.chromaHeight / heightMbs_;
  for (int c = 0; c < 2; ++c)
    ConcealSpatialPlane(picture.chroma[c], chroma_[c], widthMbs_, heightMbs_, 1, blockW, blockH,
                        1 << (picture.bitDepthChroma - 1));
}

void Concealment::ConcealSpatialPlane(Plane& plane, std::vector<uint8_t>& conditions, int columns,
                                      int rows, int step, int blockW, int blockH, int mid) {
  ForLostUnits(
      conditions, columns, columns / step, rows / step, step, [](int i) { return i; },
      [&](int ux, int uy) {
        const int x = ux * step, y = uy * step;
        const Neighbours n = Collect(conditions, columns, rows, x, y, step);
        const int px = ux * blockW, py = uy * blockH;
        for (int i = 0; i < blockH; ++i) {
          for (int j = 0; j < blockW; ++j) {
            int sum = 0, weights = 0;
            if (n.available[kUp]) {
              // The nearer border weighs more. With only the macroblocks above and below
              // available, row 0 of a 16-row block takes 16 parts of the sample above and 1 part
              // of the one below, divided by 17.
              sum += (blockH - i) * plane.value(px + j, py - 1);
              weights += blockH - i;
            }
            if (n.available[kLeft]) {
              sum += (blockW - j) * plane.value(px - 1, py + i);
              weights += blockW - j;
            }
            if (n.available[kDown]) {
              sum += (i + 1) * plane.value(px + j, py + blockH);
              weights += i + 1;
            }
            if (n.available[kRight]) {
              sum += (j + 1) * plane.value(px + blockW, py + i);
              weights += j + 1;
            }
            // The weights are 0 only when no side is available, and then the middle value also
            // avoids a division by zero.
            plane.Fill(px + j, py + i, 1, 1, weights > 0 ? sum / weights : mid);
          }
        }
        for (int dy = 0; dy < step; ++dy)
          for (int dx = 0; dx < step; ++dx)
            conditions[static_cast<size_t>(y + dy) * columns + x + dx] = kConditionConcealed;
      });
}

void Concealment::ConcealInterPicture(DecodedPicture& picture,
                                      const std::vector<const DecodedPicture*>& list0) {
  // Columns go from both picture sides toward the middle: for 5 macroblocks the order is 0, 4, 1,
  // 3, 2.
  const int last = widthMbs_ - 1;
  ForLostUnits(
      luma_, 2 * widthMbs_, widthMbs_, heightMbs_, 2,
      [last](int i) { return i % 2 == 0 ? i / 2 : last - i / 2; },
      [&](int mbX, int mbY) {
        // Luma alone picks the sample type, which is then used for chroma too, so both have to be
        // stored at the same width.
        if (picture.luma.wide()) {
          ConcealTemporal<WideSample>(picture, list0, mbX, mbY);
        } else {
          ConcealTemporal<Sample>(picture, list0, mbX, mbY);
        }
      });
}

// Chooses and writes the prediction of one lost macroblock, then stores its motion as regions that
// later lost macroblocks can try. Predict writes to trial only; best holds the closest prediction
// so far and has to be copied out before the next trial.
template <typename S>
void Concealment::ConcealTemporal(DecodedPicture& picture,
                                  const std::vector<const DecodedPicture*>& list0, int mbX,
                                  int mbY) {
  const int addr = mbY * widthMbs_ + mbX;
  Candidates<S>& candidates = this->candidates<S>();
  uint8_t keptMode = kRegionCopy;
  int kept[3] = {0, 0, 0};
  // In a nearly still picture the macroblock is copied from the first reference of list 0, without
  // comparing borders.
  if (motionActivity_ < kCopyActivityLimit) {
    Predict<S>(picture, list0, mbX, mbY, 0, 0, 0);
    std::memcpy(candidates.best, candidates.trial, sizeof candidates.best);
  } else {
    // Candidates: the motion of the inter regions adjoining the macroblock, then zero motion.
    static constexpr int kAdjoining[4][2] = {{2, 3}, {1, 3}, {0, 1}, {0, 2}};
    const int columns = 2 * widthMbs_, rows = 2 * heightMbs_;
    const int x = 2 * mbX, y = 2 * mbY;
    const int nx[4] = {x, x - 1, x, x + 2};
    const int ny[4] = {y - 1, y, y + 2, y};
    bool haveBest = false, copyTried = false;
    int bestDistortion = 0;
    auto tryCandidate = [&](uint8_t mode, int mvX, int mvY, int refIdx) {
      Predict<S>(picture, list0, mbX, mbY, mvX, mvY, refIdx);
      const int d = BorderDistortion<S>(picture, mbX, mbY);
      // A tie keeps the earlier candidate, so the order in which neighbours are visited matters.
      if (haveBest && d >= bestDistortion) return;
      haveBest = true;
      bestDistortion = d;
      keptMode = mode;
      kept[0] = mvX;
      kept[1] = mvY;
      kept[2] = refIdx;
      std::memcpy(candidates.best, candidates.trial, sizeof candidates.best);
    };
    bool interFound = false;
    // Concealed neighbours are consulted only if the correct ones offered no inter region; intra
    // neighbours do not end the search.
    for (int threshold = kConditionCorrect; threshold >= kConditionConcealed && !interFound;
         --threshold) {
      for (int n = 0; n < 4; ++n) {
        if (nx[n] < 0 || ny[n] < 0 || nx[n] >= columns || ny[n] >= rows) continue;
        if (luma_[static_cast<size_t>(ny[n]) * columns + nx[n]] < threshold) continue;
        const int neighbour = (ny[n] / 2) * widthMbs_ + nx[n] / 2;
        const RegionRecord* regions = &regions_[4 * neighbour];
        // A mode below kRegionCopy8x8 is taken to hold for the whole macroblock, so one region is
        // tried; otherwise both along the shared edge are.
        const int count = regions[kAdjoining[n][0]].regionMode < kRegionCopy8x8 ? 1 : 2;
        for (int i = 0; i < count; ++i) {
          // For the macroblock above these are its bottom quarters 2 and 3, for the one on the
          // left its right quarters 1 and 3.
          const RegionRecord& r = regions[kAdjoining[n][i]];
          if (IsIntraRegion(r.regionMode)) continue;
          interFound = true;
          if (IsCopyRegion(r.regionMode)) {
            // Zero motion predicts the same samples whichever neighbour suggests it, so one trial
            // is enough.
            if (copyTried) continue;
            copyTried = true;
            tryCandidate(kRegionCopy, 0, 0, 0);
          } else {
            tryCandidate(kRegionPredicted, r.mv[0], r.mv[1], r.mv[2]);
          }
        }
      }
    }
    // Zero motion takes part in every search, which also guarantees that best is filled when all
    // neighbours are intra or absent.
    if (!copyTried) tryCandidate(kRegionCopy, 0, 0, 0);
  }
  WritePrediction<S>(picture, mbX, mbY, candidates.best);
  for (int k = 0; k < 4; ++k) {
    // Records of lost macroblocks were empty until now; a neighbour filled later reads these once
    // the cells below are marked concealed.
    RegionRecord& r = regions_[4 * addr + k];
    r.regionMode = keptMode;
    r.xMin = 16 * mbX + 8 * (k & 1);
    r.yMin = 16 * mbY + 8 * (k >> 1);
    std::copy(kept, kept + 3, r.mv);
  }
  const int columns = 2 * widthMbs_;
  for (int k = 0; k < 4; ++k)
    luma_[static_cast<size_t>(2 * mbY + (k >> 1)) * columns + 2 * mbX + (k & 1)] =
        kConditionConcealed;
  chroma_[0][addr] = chroma_[1][addr] = kConditionConcealed;
}

template <typename S>
void Concealment::Predict(const DecodedPicture& picture,
                          const std::vector<const DecodedPicture*>& list0, int mbX, int mbY,
                          int mvX, int mvY, int refIdx) {
  S(&trial)[3][256] = candidates<S>().trial;
  // An index outside the list falls back to entry 0, so a stray value cannot read past the end.
  const int index = refIdx < 0 || refIdx >= static_cast<int>(list0.size()) ? 0 : refIdx;
  const DecodedPicture* ref = list0.empty() ? nullptr : list0[index];
  // The placeholder reference, or one of another sample size (a damaged stream): samples 0.
  if (ref == nullptr || ref->luma.empty() || ref->luma.sampleBytes() != sizeof(S)) {
    // trial is a reference to the array and not a pointer, so sizeof covers all three components.
    std::memset(trial, 0, sizeof trial);
    return;
  }
  const SampleDepth<S> lumaDepth(picture.bitDepthLuma);
  const SampleDepth<S> chromaDepth(picture.bitDepthChroma);
  // Positions are in quarter samples: macroblock column 3 with mvX -5 gives 192 - 5 = 187, which
  // is sample 46.75.
  InterpolateLuma(ref->luma.refOf<S>(), 4 * 16 * mbX + mvX, 4 * 16 * mbY + mvY, 16, 16, trial[0],
                  16, lumaDepth);
  if (!ConcealsChroma(picture)) return;
  const int w = picture.chromaWidth / widthMbs_, h = picture.chromaHeight / heightMbs_;
  for (int c = 0; c < 2; ++c) {
    if (ref->chroma[c].empty()) {
      std::memset(trial[1 + c], 0, sizeof trial[1 + c]);
    } else if (picture.chromaFormatIdc == 3) {
      // 4:4:4 chroma has luma's resolution, so it uses the luma filter and quarter sample
      // positions.
      InterpolateLuma(ref->chroma[c].refOf<S>(), 4 * w * mbX + mvX, 4 * h * mbY + mvY, w, h,
                      trial[1 + c], w, chromaDepth);
    } else {
      // Eighth chroma samples; 4:2:2 vertical vectors are in quarter chroma samples.
      const int ey = 8 * h * mbY + (picture.chromaFormatIdc == 2 ? 2 * mvY : mvY);
      // For mbY 1 and mvY 3, 4:2:0 (h 8) gives ey 64 + 3 = 67 and 4:2:2 (h 16) gives 128 + 6 =
      // 134. Rows are packed w apart, which WritePrediction relies on.
      InterpolateChroma(ref->chroma[c].refOf<S>(), 8 * w * mbX + mvX, ey, w, h, trial[1 + c], w,
                        chromaDepth);
    }
  }
}

// Measures how well the luma in trial continues the samples just outside the macroblock, so
// Predict has to run first. Unlike Collect, it settles for a single neighbour before lowering the
// threshold.
template <typename S>
int Concealment::BorderDistortion(const DecodedPicture& picture, int mbX, int mbY) const {
  const int columns = 2 * widthMbs_, rows = 2 * heightMbs_;
  const int x = 2 * mbX, y = 2 * mbY;
  const int nx[4] = {x, x - 1, x, x + 2};
  const int ny[4] = {y - 1, y, y + 2, y};
  bool use[4] = {false, false, false, false};
  int used = 0;
  for (int threshold = kConditionCorrect; threshold >= kConditionConcealed && used == 0;
       --threshold) {
    for (int n = 0; n < 4; ++n) {
      use[n] = nx[n] >= 0 && ny[n] >= 0 && nx[n] < columns && ny[n] < rows &&
               luma_[static_cast<size_t>(ny[n]) * columns + nx[n]] >= threshold;
      used += use[n];
    }
  }
  // With nothing to compare against, every candidate scores 0 and the first one tried is kept.
  if (used == 0) return 0;
  const Plane& luma = picture.luma;
  const int px = 16 * mbX, py = 16 * mbY;
  const S* pred = candidates<S>().trial[0];
  auto at = [&luma](int x, int y) -> int { return luma.rowOf<S>(y)[x]; };
  int sad = 0;
  for (int i = 0; i < 16; ++i) {
    if (use[kUp]) sad += std::abs(pred[i] - at(px + i, py - 1));
    if (use[kLeft]) sad += std::abs(pred[16 * i] - at(px - 1, py + i));
    if (use[kDown]) sad += std::abs(pred[16 * 15 + i] - at(px + i, py + 16));
    if (use[kRight]) sad += std::abs(pred[16 * i + 15] - at(px + 16, py + i));
  }
  // The sum is averaged over the sides used, which are the same for all candidates of a
  // macroblock, so their scores can be compared.
  return sad / used;
}

template <typename S>
void Concealment::WritePrediction(DecodedPicture& picture, int mbX, int mbY,
                                  const S (&pred)[3][256]) {
  // Prediction rows are 16 samples apart, but memcpy counts bytes, hence the factor sizeof(S).
  for (int i = 0; i < 16; ++i)
    std::memcpy(picture.luma.rowOf<S>(16 * mbY + i) + 16 * mbX, pred[0] + 16 * i, 16 * sizeof(S));
  if (!ConcealsChroma(picture)) return;
  const int w = picture.chromaWidth / widthMbs_, h = picture.chromaHeight / heightMbs_;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < h; ++i)
      std::memcpy(picture.chroma[c].rowOf<S>(h * mbY + i) + w * mbX, pred[1 + c] + w * i,
                  w * sizeof(S));
}

}  // namespace kelo
