/*
 * Walks the macroblocks of a decoded picture and compares their motion vectors and bit counts with
 * the limits of the stream's level. CheckPictureMotion looks at one picture alone and keeps no
 * state between calls. It also returns the vector counts of the first and last macroblock it
 * checked. MotionChecker::Add joins these counts across pictures, so results must reach it in
 * decoding order. UsedReferences is a separate walk over the same motion blocks that lists the
 * pictures they predict from.
 */
#include "verify/motion_check.h"

#include <algorithm>
#include <cstdio>

#include "verify/level_table.h"

namespace kelo {

namespace {

// A negative direction means that no list is used and counts 0.
int ListCount(int predDir) {
  return predDir == kPredBi ? 2 : predDir >= 0 ? 1 : 0;
}

// The default of 1 also covers kSubDirect, so callers test for direct prediction before they rely
// on this number.
int SubPartitions(int subType) {
  switch (subType) {
    case kSub8x4:
    case kSub4x8:
      return 2;
    case kSub4x4:
      return 4;
    default:
      return 1;
  }
}

// Selects the A.3.1 clause names over the A.3.2 ones, and the fixed limit of 3200 bits per
// macroblock.
bool IsBaselineMainExtended(int profileIdc) {
  return profileIdc == 66 || profileIdc == 77 || profileIdc == 88;
}

// The motion blocks of macroblock `addr` (row r, column c at blocks[r * stride + c]).
const BlockMotion* MbBlocks(const DecodedPicture& picture, int addr) {
  // MBAFF addresses run top then bottom within a pair, and pairs run along the row. With a width
  // of 4, address 11 is the bottom of pair 5, which gives column 1 and row 2 * 1 + 1 = 3.
  const int width = picture.picWidthInMbs;
  if (picture.mbaffFrameFlag) {
    const int pair = addr / 2;
    return picture.mbMotion(pair % width, 2 * (pair / width) + addr % 2);
  }
  return picture.mbMotion(addr % width, addr / width);
}

// MvCnt of a macroblock after its prediction (8.4): one vector per partition and list used,
// P_Skip one, direct prediction counting its derived lists per 8x8 (temporal: two).
int MvCount(const MbRecord& mb, const BlockMotion* blocks, int stride, bool spatialDirect) {
  if (IsIntraMbType(mb.mbType)) return 0;
  auto directQuadrant = [&](int q) {
    if (!spatialDirect) return 2;
    // The top left 4x4 block stands for the whole quadrant; for q = 3 that is row 2, column 2.
    const BlockMotion& b = blocks[(q / 2) * 2 * stride + (q % 2) * 2];
    return (b.refIdx[0] >= 0) + (b.refIdx[1] >= 0);
  };
  switch (mb.mbType) {
    case kMbSkipOrDirect: {
      // Outside B slices this type is a skipped macroblock with a single vector.
      if (mb.sliceType != kMbSliceB) return 1;
      int count = 0;
      for (int q = 0; q < 4; ++q) count += directQuadrant(q);
      return count;
    }
    case kMb16x16:
      return ListCount(mb.predDir[0]);
    case kMb16x8:
      // predDir is indexed by quadrant, so the lower 16x8 partition is read at 2 and the right
      // 8x16 partition at 1.
      return ListCount(mb.predDir[0]) + ListCount(mb.predDir[2]);
    case kMb8x16:
      return ListCount(mb.predDir[0]) + ListCount(mb.predDir[1]);
    default: {
      int count = 0;
      // A quadrant split into 4x4 blocks with bi-prediction adds 4 * 2 = 8, so a macroblock can
      // reach 32.
      for (int q = 0; q < 4; ++q)
        count += mb.subType[q] == kSubDirect
                     ? directQuadrant(q)
                     : SubPartitions(mb.subType[q]) * ListCount(mb.predDir[q]);
      return count;
    }
  }
}

// (xIntmax - xIntmin + 6) * (yIntmax - yIntmin + 6) of quadrant q's blocks for one list.
int SubMbRectSize(const BlockMotion* blocks, int stride, int q, int list) {
  int xMin = 1 << 30, xMax = -(1 << 30), yMin = 1 << 30, yMax = -(1 << 30);
  for (int b = 0; b < 4; ++b) {
    const int row = (q / 2) * 2 + b / 2, column = (q % 2) * 2 + b % 2;
    const BlockMotion& m = blocks[row * stride + column];
    // A quadrant that does not use the list has no area, and 0 passes the caller's limit.
    if (m.refIdx[list] < 0) return 0;
    // Vectors are in quarter samples, and the shift rounds down to the whole sample: -3 gives -1,
    // not 0.
    const int x = 4 * column + (m.mv[list].x >> 2), y = 4 * row + (m.mv[list].y >> 2);
    xMin = std::min(xMin, x);
    xMax = std::max(xMax, x + 3);
    yMin = std::min(yMin, y);
    yMax = std::max(yMax, y + 3);
  }
  // Four blocks with equal vectors span 0 to 7 each way, which gives 13 * 13 = 169. The 6 is one
  // for the inclusive range and five for the extra samples of the six-tap interpolation filter.
  return (xMax - xMin + 6) * (yMax - yMin + 6);
}

const char* MvsClause(bool baselineMainExtended) {
  return baselineMainExtended ? "A.3.1 m)" : "A.3.2 i)";
}
constexpr const char* kMvsRule =
    "motion vectors of two consecutive macroblocks at most MaxMvsPer2Mb";

std::string MvsValues(int previous, int count, size_t address, int limit) {
  char values[160];
  std::snprintf(values, sizeof values, "%d + %d motion vectors at macroblock %zu, at most %d",
                previous, count, address, limit);
  return values;
}

}  // namespace

// Without a parameter set, motion data or a known level the result keeps its counts of -1, and Add
// then leaves the running count as it was. Otherwise each rule is reported at most once per
// picture, at the first macroblock that breaks it.
PictureMotion CheckPictureMotion(const DecodedPicture& picture, const PictureAnalysis& analysis) {
  PictureMotion result;
  result.accessUnit = analysis.decodingNumber - 1;
  result.position = analysis.position.entry[3];
  if (analysis.sps == nullptr || picture.motion.empty()) return result;
  const SeqParamSet& sps = *analysis.sps;
  const LevelLimits* level =
      FindLevel(sps.profile_idc, sps.level_idc, sps.constraint_set3_flag != 0);
  if (level == nullptr) return result;
  const int profile = sps.profile_idc;
  const bool bme = IsBaselineMainExtended(profile);
  result.maxMvsPer2Mb = level->maxMvsPer2Mb;
  result.baselineMainExtended = bme;
  // Macroblocks are visited in rising address order, so found stays sorted by address, which the
  // merge in Add depends on.
  const auto add = [&](size_t addr, const char* clause, const char* rule, const std::string& text) {
    result.found.push_back({addr, {result.accessUnit, result.position, clause, rule, text}});
  };
  const int stride = picture.blocksPerRow;
  // MaxVmvR 128 gives 512, so quarter sample values from -512 to 511 pass, that is -128 to 127.75.
  const int vmvLimit = 4 * level->maxVmvR;  // quarter frame samples
  const int hmvLimit = level->levelIdc >= 60 ? 4 * 8192 : 4 * 2048;
  const bool biLimit =
      level->minLumaBiPred8x8 && (profile == 77 || profile == 88 || profile == 100 ||
                                  profile == 110 || profile == 122 || profile == 244);
  // The table sets this size only up to level 3; from 3.1 on it is 0 and the check is off.
  const bool rectLimit = level->maxSubMbRectSize > 0 && (profile == 66 || profile == 88);
  const int bitDepthY = 8 + sps.bit_depth_luma_minus8, bitDepthC = 8 + sps.bit_depth_chroma_minus8;
  // Samples of one chroma plane in a macroblock; the bit limit below doubles it for the two
  // planes.
  const int chromaSamples = sps.chroma_format_idc == 0   ? 0
                            : sps.chroma_format_idc == 1 ? 64
                            : sps.chroma_format_idc == 2 ? 128
                                                         : 256;
  // With 8 bits and 4:2:0 the formula gives 128 + 2048 + 1024 = 3200, the same as the fixed limit.
  // Higher bit depths and denser chroma raise it.
  const int maxMbBits = bme ? 3200 : 128 + 256 * bitDepthY + 2 * chromaSamples * bitDepthC;
  bool vmvSeen = false, hmvSeen = false, biSeen = false, rectSeen = false, bitsSeen = false;
  // -1 marks that no macroblock has been counted yet, which differs from an intra macroblock's
  // count of 0.
  int previousMvCount = -1;
  char values[160];
  for (size_t addr = 0; addr < analysis.mbRecords.size(); ++addr) {
    const MbRecord& mb = analysis.mbRecords[addr];
    // A macroblock without a slice is passed over and leaves the previous count alone, so its
    // neighbours in order are paired with each other.
    if (mb.sliceNum < 0) continue;
    const BlockMotion* blocks = MbBlocks(picture, static_cast<int>(addr));
    const bool field = picture.isField() || mb.mbField;
    // The slice number is checked against the headers before use. Without a header direct
    // prediction is taken as spatial, so the lists are counted from the stored reference indices.
    const SliceHeaderRecord* header = mb.sliceNum < static_cast<int>(analysis.sliceHeaders.size())
                                          ? &analysis.sliceHeaders[mb.sliceNum]
                                          : nullptr;
    const bool spatial = header == nullptr || header->direct_spatial_mv_pred_flag != 0;
    const int mvCount = MvCount(mb, blocks, stride, spatial);
    // Consecutive macroblocks in decoding order, also across slices (and pictures: Add).
    if (previousMvCount < 0) {
      // Kept so that Add can pair this macroblock with the last one of the picture before.
      result.firstAddress = addr;
      result.firstMvCount = mvCount;
    } else if (level->maxMvsPer2Mb > 0 && !result.mvsInside &&
               previousMvCount + mvCount > level->maxMvsPer2Mb) {
      result.mvsInside =
          PictureMotion::Found{addr,
                               {result.accessUnit, result.position, MvsClause(bme), kMvsRule,
                                MvsValues(previousMvCount, mvCount, addr, level->maxMvsPer2Mb)}};
    }
    // Intra macroblocks take part as well: their 0 separates two macroblocks that would exceed the
    // limit together.
    previousMvCount = mvCount;
    if (!IsIntraMbType(mb.mbType)) {
      for (int b = 0; b < 16 && !(vmvSeen && hmvSeen); ++b) {
        const BlockMotion& m = blocks[(b / 4) * stride + b % 4];
        for (int list = 0; list < 2; ++list) {
          if (m.refIdx[list] < 0) continue;
          // Field vectors count field lines, each two frame lines apart. A field value of 300
          // becomes 600 and breaks the limit of 511 that MaxVmvR 128 sets.
          const int y = field ? 2 * m.mv[list].y : m.mv[list].y;
          if (!vmvSeen && (y < -vmvLimit || y > vmvLimit - 1)) {
            std::snprintf(values, sizeof values,
                          "vertical vector %.2f luma frame samples at macroblock %zu, range %d to "
                          "%.2f",
                          y / 4.0, addr, -level->maxVmvR, level->maxVmvR - 0.25);
            add(addr, bme ? "A.3.1 k)" : "A.3.2 g)",
                "vertical luma vectors within -MaxVmvR to MaxVmvR - 0.25", values);
            vmvSeen = true;
          }
          const int x = m.mv[list].x;
          if (!hmvSeen && (x < -hmvLimit || x > hmvLimit - 1)) {
            std::snprintf(values, sizeof values,
                          "horizontal vector %.2f luma samples at macroblock %zu", x / 4.0, addr);
            add(addr, bme ? "A.3.1 l)" : "A.3.2 h)",
                "horizontal luma vectors within the level's range", values);
            hmvSeen = true;
          }
        }
      }
    }
    if (mb.mbType == kMb8x8 && mb.sliceType == kMbSliceB && biLimit && !biSeen) {
      for (int q = 0; q < 4; ++q) {
        const int raw = mb.rawSubMbType[q];
        // The raw numbers have this meaning only in B slices, hence the slice type test above.
        // Types 10 and 11 are 4x4 blocks predicted from one list and stay allowed.
        if (raw != 8 && raw != 9 && raw != 12) continue;
        std::snprintf(values, sizeof values, "sub_mb_type %d at macroblock %zu, level %s", raw,
                      addr, level->name);
        add(addr, "A.3.3 e)", "no B_Bi_8x4, B_Bi_4x8 or B_Bi_4x4 at this level", values);
        biSeen = true;
        break;
      }
    }
    if (mb.mbType == kMb8x8 && rectLimit && !rectSeen) {
      for (int q = 0; q < 4 && !rectSeen; ++q) {
        // Direct and undivided quadrants are exempt; only those split into two or four blocks are
        // measured.
        if (mb.subType[q] == kSubDirect || SubPartitions(mb.subType[q]) < 2) continue;
        for (int list = 0; list < 2 && !rectSeen; ++list) {
          const int size = SubMbRectSize(blocks, stride, q, list);
          if (size <= level->maxSubMbRectSize) continue;
          std::snprintf(values, sizeof values, "%d samples at macroblock %zu, at most %d", size,
                        addr, level->maxSubMbRectSize);
          add(addr, "A.3.3 f)", "the reference area of a sub-macroblock within MaxSubMbRectSize",
              values);
          rectSeen = true;
        }
      }
    }
    // mbBits may be shorter than the macroblock list, so the index is tested first. I_PCM
    // macroblocks are exempt from the limit.
    if (addr < analysis.mbBits.size() && analysis.mbBits[addr] > maxMbBits && !bitsSeen &&
        mb.mbType != kMbIpcm) {
      std::snprintf(values, sizeof values, "%d bits at macroblock %zu, at most %d",
                    analysis.mbBits[addr], addr, maxMbBits);
      add(addr, bme ? "A.3.1 n)" : "A.3.2 j)", "bits of one macroblock_layer( )", values);
      bitsSeen = true;
    }
  }
  result.lastMvCount = previousMvCount;
  return result;
}

// The list of each macroblock's slice turns its reference indices into access units and picture
// order counts. A picture without motion data gives an empty result.
std::vector<UsedReference> UsedReferences(const DecodedPicture& picture,
                                          const PictureAnalysis& analysis) {
  std::vector<UsedReference> used;
  if (picture.motion.empty()) return used;
  const int stride = picture.blocksPerRow;
  const int au = analysis.decodingNumber - 1;
  for (size_t addr = 0; addr < analysis.mbRecords.size(); ++addr) {
    const MbRecord& mb = analysis.mbRecords[addr];
    if (mb.sliceNum < 0 || IsIntraMbType(mb.mbType) ||
        mb.sliceNum >= static_cast<int>(analysis.sliceRefLists.size()))
      continue;
    const SliceRefList& lists = analysis.sliceRefLists[mb.sliceNum];
    // The field macroblocks of an MBAFF frame name a field of frame entry ref_idx / 2.
    const int shift = picture.mbaffFrameFlag && mb.mbField ? 1 : 0;
    const BlockMotion* blocks = MbBlocks(picture, static_cast<int>(addr));
    for (int b = 0; b < 16; ++b) {
      const BlockMotion& m = blocks[(b / 4) * stride + b % 4];
      for (int list = 0; list < 2; ++list) {
        if (m.refIdx[list] < 0) continue;
        UsedReference r;
        // In an MBAFF field macroblock ref_idx 4 and 5 are the two fields of entry 2.
        const int index = m.refIdx[list] >> shift;
        // A frame id of 0 is recorded as a reference to no picture, and the slice's list is not
        // consulted.
        if (FrameIdOf(picture.refPicIdOf(m, list)) == 0) {
          r.none = true;
        } else if (index < lists.count[list] && index < 32) {
          const int entry = lists.entries[list][index];
          const int decodingNumber = entry & 0xFFFF;  // the low 16 bits of it
          r.poc = static_cast<int16_t>(entry >> 16);
          // Rebuilds the full number from its low 16 bits by the distance back from the current
          // picture. With au 65540 the current number is 65541; a stored 65534 lies 7 back and
          // gives access unit 65533. This holds for distances below 65536. A stored 0 leaves
          // accessUnit at its default.
          if (decodingNumber != 0) r.accessUnit = au - ((au + 1 - decodingNumber) & 0xFFFF);
        } else {
          // An index outside the slice's list, or beyond 31, names no entry and is left out.
          continue;
        }
        // The linear search keeps the order of first use, which a sorted set would lose.
        if (std::find(used.begin(), used.end(), r) == used.end()) used.push_back(r);
      }
    }
  }
  return used;
}

void MotionChecker::Picture(const DecodedPicture& picture, const PictureAnalysis& analysis) {
  Add(CheckPictureMotion(picture, analysis));
}

// Adds the pair that spans two pictures, then merges the vector count finding with the others by
// address. At most one such finding is reported per picture.
void MotionChecker::Add(PictureMotion motion) {
  std::optional<PictureMotion::Found> mvs = std::move(motion.mvsInside);
  if (motion.firstMvCount >= 0) {
    // The spanning pair replaces one found inside the picture because it comes earlier. A last
    // count of 12 and a first count of 6 make 18, above a limit of 16.
    if (motion.maxMvsPer2Mb > 0 && previousMvCount_ >= 0 &&
        previousMvCount_ + motion.firstMvCount > motion.maxMvsPer2Mb)
      mvs = PictureMotion::Found{
          motion.firstAddress,
          {motion.accessUnit, motion.position, MvsClause(motion.baselineMainExtended), kMvsRule,
           MvsValues(previousMvCount_, motion.firstMvCount, motion.firstAddress,
                     motion.maxMvsPer2Mb)}};
    // Updated only when the picture had a checked macroblock, so a picture without one does not
    // reset the chain.
    previousMvCount_ = motion.lastMvCount;
  }
  // While this is false mvs holds a value, which makes the accesses through it below valid.
  bool mvsAdded = !mvs;
  for (PictureMotion::Found& f : motion.found) {
    // With findings at addresses 3 and 9 and the pair at 5, the order becomes 3, 5, 9. At equal
    // addresses the pair goes first.
    if (!mvsAdded && f.address >= mvs->address) {
      violations_.push_back(std::move(mvs->violation));
      mvsAdded = true;
    }
    violations_.push_back(std::move(f.violation));
  }
  // Reached when the pair lies beyond the last finding or there are no other findings.
  if (!mvsAdded) violations_.push_back(std::move(mvs->violation));
}

}  // namespace kelo
