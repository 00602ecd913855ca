/*
 * Builds H.264 byte streams bit by bit for tests, from plans that say what the slices and
 * macroblocks hold. A picture method writes a slice's header and macroblock data into an
 * RbspWriter, closes it with trailing bits and hands the bytes to Append, which escapes them into
 * the stream and records their offsets. Parameter sets must be written before the pictures,
 * because the slice headers rely on field widths and flags chosen there. The slice group map
 * decides which addresses a slice covers, and the frame_num counter carries over from picture to
 * picture, so the order of the calls shapes the stream.
 */
#include "tests/support/stream_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace kelo::test {

// Takes the low `count` bits of `value`, highest first, and ignores those above; a count of 0
// writes nothing. A byte is added when the bit count stands at a multiple of 8, so Bits(5, 3) on
// an empty writer leaves the single byte 0xA0.
void RbspWriter::Bits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bitCount_ % 8));
    ++bitCount_;
  }
}

// Exp-Golomb code: value + 1 in binary, preceded by one zero bit fewer than it has digits. For 3
// the code is 4 (100), `length` becomes 2 and the bits are 00100; for 0 the result is the single
// bit 1.
void RbspWriter::Ue(uint32_t value) {
  const uint64_t code = uint64_t{value} + 1;
  int length = 0;
  while ((code >> (length + 1)) != 0) ++length;
  Bits(0, length);
  Bits(static_cast<uint32_t>(code), length + 1);
}

// Interleaves the signs before the unsigned code: 0, 1, -1, 2, -2 become 0, 1, 2, 3, 4.
void RbspWriter::Se(int32_t value) {
  Ue(value > 0 ? static_cast<uint32_t>(2 * value - 1) : static_cast<uint32_t>(-2 * value));
}

void RbspWriter::AlignZero() {
  while (bitCount_ % 8 != 0) Bits(0, 1);
}

// On an aligned writer this adds a whole byte 0x80. The stop bit also keeps the last byte of the
// payload nonzero, which a NAL unit needs so that its end can be told from zero padding.
void RbspWriter::TrailingBits() {
  Bits(1, 1);
  AlignZero();
}

void AppendNalUnit(std::vector<uint8_t>& stream, int nalRefIdc, int nalUnitType,
                   const std::vector<uint8_t>& rbsp) {
  stream.insert(stream.end(), {0, 0, 0, 1});
  // forbidden_zero_bit stays 0, the reference field takes the next two bits and the type the low
  // five: 3 and 7 give 0x67.
  stream.push_back(static_cast<uint8_t>((nalRefIdc << 5) | nalUnitType));
  int zeros = 0;
  for (const uint8_t b : rbsp) {
    // After two zero bytes a value of 0 to 3 would look like a start code or an escape, so a 3
    // goes in between: 00 00 01 becomes 00 00 03 01. The run restarts after the escape, and a zero
    // that follows it counts as the first of a new run.
    if (zeros == 2 && b <= 3) {
      stream.push_back(3);  // emulation_prevention_three_byte
      zeros = 0;
    }
    stream.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
}

namespace {

int CeilLog2(int n) {  // Ceil(Log2(n)) for n >= 1
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  return bits;
}

// The growing part of the map for types 3 to 5, capped at the picture size: cycle 2 with a rate of
// 3 gives 6 units, but no more than `size`. The cap also lets the box-out loop end, since it runs
// until that many units are taken.
int MapUnitsInSliceGroup0(const SliceGroupConfig& c, int size) {
  return std::min(c.changeCycle * (c.changeRateMinus1 + 1), size);
}

}  // namespace

std::vector<int> SliceGroupMapOf(const SliceGroupConfig& c, int widthMbs, int heightMbs) {
  const int size = widthMbs * heightMbs;
  std::vector<int> map(static_cast<size_t>(size), 0);
  if (c.numSliceGroups <= 1) return map;
  const int last = c.numSliceGroups - 1;
  const int units0 = MapUnitsInSliceGroup0(c, size);
  const int dir = c.changeDirectionFlag ? 1 : 0;
  // Types 4 and 5 give the units before this bound the group `dir` and the rest the other one, so
  // group 0 has units0 units either way. With size 12 and units0 5, a set flag puts the bound at 7
  // and leaves the last 5 units to group 0.
  const int upperLeft = dir ? size - units0 : units0;
  switch (c.mapType) {
    case 0:
      // Interleaved runs, starting again at group 0 until the map is full. Run lengths minus one
      // of {1, 0} over 7 units give 0 0 1 0 0 1 0; the inner bound cuts the last run at the end of
      // the map.
      for (int i = 0; i < size;) {
        for (int g = 0; g <= last && i < size; i += c.runLengthMinus1[g++] + 1)
          for (int j = 0; j <= c.runLengthMinus1[g] && i + j < size; ++j) map[i + j] = g;
      }
      break;
    case 1:
      // Dispersed groups, shifted by half the group count from row to row: with 2 groups and width
      // 4 the rows are 0 1 0 1 and 1 0 1 0.
      for (int i = 0; i < size; ++i)
        map[i] = ((i % widthMbs) + (((i / widthMbs) * c.numSliceGroups) / 2)) % c.numSliceGroups;
      break;
    case 2:
      // Units outside the rectangles stay in the last group. Painting from the highest rectangle
      // down to 0 lets the lower group win where rectangles overlap.
      std::fill(map.begin(), map.end(), last);
      for (int g = last - 1; g >= 0; --g)
        for (int y = c.topLeft[g] / widthMbs; y <= c.bottomRight[g] / widthMbs; ++y)
          for (int x = c.topLeft[g] % widthMbs; x <= c.bottomRight[g] % widthMbs; ++x)
            map[y * widthMbs + x] = g;
      break;
    case 3: {
      // Box-out: a spiral from the centre turns units of group 1 into group 0. In a 4 x 3 map with
      // the flag clear it starts at address 6 and goes on to 5, 1, 2 and 3.
      std::fill(map.begin(), map.end(), 1);
      int x = (widthMbs - dir) / 2, y = (heightMbs - dir) / 2;
      int left = x, top = y, right = x, bottom = y;
      int xDir = dir - 1, yDir = dir;
      for (int k = 0; k < units0;) {
        const bool vacant = map[y * widthMbs + x] == 1;
        if (vacant) map[y * widthMbs + x] = 0;
        // On reaching the side of the box it is heading for, the walk widens the box by one, moves
        // there and turns. The clamps keep it inside the picture, which can make it pass units
        // already taken.
        if (xDir == -1 && x == left) {
          left = std::max(left - 1, 0);
          x = left;
          xDir = 0;
          yDir = 2 * dir - 1;
        } else if (xDir == 1 && x == right) {
          right = std::min(right + 1, widthMbs - 1);
          x = right;
          xDir = 0;
          yDir = 1 - 2 * dir;
        } else if (yDir == -1 && y == top) {
          top = std::max(top - 1, 0);
          y = top;
          xDir = 1 - 2 * dir;
          yDir = 0;
        } else if (yDir == 1 && y == bottom) {
          bottom = std::min(bottom + 1, heightMbs - 1);
          y = bottom;
          xDir = 2 * dir - 1;
          yDir = 0;
        } else {
          x += xDir;
          y += yDir;
        }
        // Only units taken for the first time count, so revisited ones at the picture edge do not
        // shorten group 0.
        k += vacant;
      }
      break;
    }
    case 4:
      for (int i = 0; i < size; ++i) map[i] = i < upperLeft ? dir : 1 - dir;
      break;
    case 5: {
      int k = 0;
      // Counts down the columns instead of along the rows, so the bound splits the picture into a
      // left and a right part.
      for (int j = 0; j < widthMbs; ++j)
        for (int i = 0; i < heightMbs; ++i) map[i * widthMbs + j] = k++ < upperLeft ? dir : 1 - dir;
      break;
    }
    default:
      // The explicit map is returned as given, so its length is that of sliceGroupId, which has to
      // cover the units of the picture.
      map = c.sliceGroupId;
      break;
  }
  return map;
}

// The sum wraps modulo 256 in the cast. At plane 0 and seed 0, (1, 0) gives 5 + 9 = 14, and (60,
// 0) gives 336, which becomes 80. Expected pictures can be computed from the same function.
uint8_t PcmSample(int plane, int x, int y, int seed) {
  return static_cast<uint8_t>(x * 5 + y * 3 + plane * 70 + seed * 41 + ((x ^ y) & 7) * 9);
}

// The shift binds before the OR, so the low bits fill the gap it leaves: for 10 bits at (1, 0),
// plane 0, seed 0, 14 << 2 is 56 and the low part is 3, giving 59. At depth 8 the mask is 0 and
// the result equals PcmSample.
int PcmSampleOfDepth(int plane, int x, int y, int seed, int bitDepth) {
  const int low = bitDepth - 8;
  return PcmSample(plane, x, y, seed) << low | ((x * 7 + y * 13 + plane + seed) & ((1 << low) - 1));
}

// Starts with frame pictures and builds the slice group map at once, so callers can ask for the
// first macroblock of a group before writing anything.
StreamWriter::StreamWriter(const StreamConfig& config) : config_(config) {
  SetPictureStructure(0);
}

// Returns -1 for a group without units. The result is an index into the map, hence a pair index
// for MBAFF frames, and it changes meaning when SetPictureStructure rebuilds the map.
int StreamWriter::FirstMbOfGroup(int group) const {
  const auto it = std::find(map_.begin(), map_.end(), group);
  return it == map_.end() ? -1 : static_cast<int>(it - map_.begin());
}

void StreamWriter::WriteParameterSets() {
  RbspWriter sps;
  const ColourFormat colour = config_.colour;
  const bool wide = config_.bitDepthLuma > 8 || config_.bitDepthChroma > 8;
  const bool high10 = config_.bitDepthLuma <= 10 && config_.bitDepthChroma <= 10;
  // The profile must allow the format: separate planes need 244, and depths above 8 need 110 while
  // both are at most 10, else 244. The configured profile applies just to 8-bit 4:2:0, and 8-bit
  // monochrome takes 100.
  const int profile = colour == ColourFormat::kSeparatePlanes ? 244  // High 4:4:4 Predictive
                      : wide                                  ? (high10 ? 110 : 244)
                      : colour == ColourFormat::k420          ? config_.profileIdc
                                                              : 100;  // High
  sps.Bits(profile, 8);
  sps.Bits(0, 8);   // constraint flags, reserved_zero_2bits
  sps.Bits(30, 8);  // level_idc
  sps.Ue(0);        // seq_parameter_set_id
  // A decoder expects these fields for the High profiles chosen above, so writing them for a
  // profile without them would shift the fields that follow.
  if (colour != ColourFormat::k420 || wide) {
    const bool planes = colour == ColourFormat::kSeparatePlanes;
    sps.Ue(planes ? 3 : colour == ColourFormat::k420 ? 1 : 0);  // chroma_format_idc
    if (planes) sps.Flag(true);                                 // separate_colour_plane_flag
    sps.Ue(config_.bitDepthLuma - 8);                           // bit_depth_luma_minus8
    sps.Ue(config_.bitDepthChroma - 8);                         // bit_depth_chroma_minus8
    sps.Flag(false);  // qpprime_y_zero_transform_bypass_flag
    sps.Flag(false);  // seq_scaling_matrix_present_flag
  }
  // Makes frame_num 4 bits wide, the width SliceHeader writes. The counter may run past 15, as the
  // header keeps its low 4 bits and so wraps to 0 at 16.
  sps.Ue(0);  // log2_max_frame_num_minus4
  // With type 2 the output order follows the decoding order, so slice headers carry no picture
  // order count fields.
  sps.Ue(2);  // pic_order_cnt_type
  sps.Ue(config_.maxNumRefFrames);
  sps.Flag(false);  // gaps_in_frame_num_value_allowed_flag
  sps.Ue(config_.widthMbs - 1);
  // With field coding the height is counted in rows of macroblock pairs: 4 macroblock rows are
  // coded as 4 / 2 - 1 = 1.
  sps.Ue(config_.fieldCoding ? config_.heightMbs / 2 - 1 : config_.heightMbs - 1);
  sps.Flag(!config_.fieldCoding);                    // frame_mbs_only_flag
  if (config_.fieldCoding) sps.Flag(config_.mbaff);  // mb_adaptive_frame_field_flag
  sps.Flag(true);                                    // direct_8x8_inference_flag
  sps.Flag(false);                                   // frame_cropping_flag
  sps.Flag(false);                                   // vui_parameters_present_flag
  sps.TrailingBits();
  Append(3, 7, sps.bytes());

  const SliceGroupConfig& g = config_.groups;
  RbspWriter pps;
  pps.Ue(0);                // pic_parameter_set_id
  pps.Ue(0);                // seq_parameter_set_id
  pps.Flag(config_.cabac);  // entropy_coding_mode_flag
  pps.Flag(false);          // bottom_field_pic_order_in_frame_present_flag
  pps.Ue(g.numSliceGroups - 1);
  if (g.numSliceGroups > 1) {
    pps.Ue(g.mapType);
    if (g.mapType == 0) {
      for (int i = 0; i < g.numSliceGroups; ++i) pps.Ue(g.runLengthMinus1[i]);
    } else if (g.mapType == 2) {
      for (int i = 0; i < g.numSliceGroups - 1; ++i) {
        pps.Ue(g.topLeft[i]);
        pps.Ue(g.bottomRight[i]);
      }
    } else if (g.mapType >= 3 && g.mapType <= 5) {
      pps.Flag(g.changeDirectionFlag);
      pps.Ue(g.changeRateMinus1);
    } else if (g.mapType == 6) {
      pps.Ue(static_cast<uint32_t>(g.sliceGroupId.size() - 1));
      // The ids have a fixed width derived from the number of groups: 2 groups take 1 bit, 3 or 4
      // take 2.
      for (const int id : g.sliceGroupId) pps.Bits(id, CeilLog2(g.numSliceGroups));
    }
  }
  pps.Ue(0);        // num_ref_idx_l0_default_active_minus1
  pps.Ue(0);        // num_ref_idx_l1_default_active_minus1
  pps.Flag(false);  // weighted_pred_flag
  pps.Bits(0, 2);   // weighted_bipred_idc
  pps.Se(0);        // pic_init_qp_minus26
  pps.Se(0);        // pic_init_qs_minus26
  pps.Se(0);        // chroma_qp_index_offset
  // Has to stay set, because every slice header writes disable_deblocking_filter_idc.
  pps.Flag(true);   // deblocking_filter_control_present_flag
  pps.Flag(config_.constrainedIntraPred);
  pps.Flag(config_.redundantPicCntPresent);
  pps.TrailingBits();
  Append(3, 8, pps.bytes());
}

// Takes the group from the first unit and walks upwards, passing units of other groups: with the
// map 0 1 0 1, firstMb 1 and mbCount 2 give 1 and 3. firstMb must lie inside the map. In MBAFF
// frames both numbers count pairs.
std::vector<int> StreamWriter::MacroblocksOf(const SlicePlan& plan) const {
  std::vector<int> mbs;
  const int group = map_[plan.firstMb];
  for (int a = plan.firstMb;
       a < static_cast<int>(map_.size()) && static_cast<int>(mbs.size()) < plan.mbCount; ++a)
    if (map_[a] == group) mbs.push_back(a);
  return mbs;
}

// The fields depend on one another and on the parameter sets, so a condition changed here needs
// its match there. The macroblock data starts at the next bit, without alignment.
void StreamWriter::SliceHeader(RbspWriter& w, const SlicePlan& plan, bool idr, bool intra,
                               int bDirect) {
  const bool b = bDirect >= 0;
  w.Ue(plan.firstMb);
  // slice_type: B, I, SP or P, every slice of the picture alike
  w.Ue(b ? 6 : intra ? 7 : plan.switching ? 8 : 5);
  w.Ue(0);  // pic_parameter_set_id
  if (config_.colour == ColourFormat::kSeparatePlanes) w.Bits(plan.colourPlaneId, 2);
  w.Bits(frameNum_, 4);
  if (config_.fieldCoding) {
    w.Flag(structure_ != 0);                       // field_pic_flag
    if (structure_ != 0) w.Flag(structure_ == 2);  // bottom_field_flag
  }
  if (idr) w.Ue(idrPicId_);
  if (config_.redundantPicCntPresent) w.Ue(plan.redundantPicCnt);
  if (b) w.Flag(bDirect == 1);  // direct_spatial_mv_pred_flag
  // B slices with two reference frames use both in list 0 (the pictures the co-located blocks
  // of temporal direct refer to) and one in list 1.
  const bool twoRefs = b && config_.maxNumRefFrames > 1;
  if (!intra) {
    w.Flag(twoRefs);  // num_ref_idx_active_override_flag
    if (twoRefs) {
      w.Ue(1);  // num_ref_idx_l0_active_minus1
      w.Ue(0);  // num_ref_idx_l1_active_minus1
    }
    w.Flag(false);  // ref_pic_list_modification_flag_l0
  }
  if (twoRefs) {
    // The initial RefPicList1 of two past pictures swaps them: the previous picture (picture
    // number frame_num - 1) goes first again.
    w.Flag(true);  // ref_pic_list_modification_flag_l1
    w.Ue(0);       // modification_of_pic_nums_idc: subtract
    w.Ue(0);       // abs_diff_pic_num_minus1
    w.Ue(3);       // end
  } else if (b) {
    w.Flag(false);  // ref_pic_list_modification_flag_l1
  }
  if (idr) {
    w.Flag(false);  // no_output_of_prior_pics_flag
    w.Flag(false);  // long_term_reference_flag
  } else if (!b) {  // B pictures are non-reference pictures: no dec_ref_pic_marking
    w.Flag(false);  // adaptive_ref_pic_marking_mode_flag
  }
  w.Se(config_.sliceQpDelta);
  if (plan.switching && !intra && !b) {
    w.Flag(false);  // sp_for_switch_flag
    w.Se(0);        // slice_qs_delta
  }
  if (config_.deblock) {
    w.Ue(0);                         // disable_deblocking_filter_idc
    w.Se(config_.filterOffsetDiv2);  // slice_alpha_c0_offset_div2
    w.Se(config_.filterOffsetDiv2);  // slice_beta_offset_div2
  } else {
    w.Ue(1);  // disable_deblocking_filter_idc: off, so the samples stay as written
  }
  const SliceGroupConfig& g = config_.groups;
  if (g.numSliceGroups > 1 && g.mapType >= 3 && g.mapType <= 5) {
    const int size = config_.widthMbs * config_.heightMbs;
    const int rate = g.changeRateMinus1 + 1;
    // Finds the width in integers: with size 12 and rate 5, one bit reaches 1 * 5 and two bits
    // reach 3 * 5, so the result is 2.
    int bits = 0;
    while (((1 << bits) - 1) * rate < size) ++bits;  // Ceil(Log2(size / rate + 1))
    w.Bits(g.changeCycle, bits);
  }
}

void StreamWriter::WriteIdrPicture(const std::vector<SlicePlan>& slices) {
  frameNum_ = 0;
  for (const SlicePlan& plan : slices) {
    RbspWriter w;
    SliceHeader(w, plan, true, true);
    for (const int addr : CodedMacroblocks(plan)) {
      FieldFlag(w, plan, addr);
      PcmMacroblock(w, plan, addr, 25);
    }
    w.TrailingBits();
    Append(3, 5, w.bytes());
  }
  // Consecutive IDR pictures need different idr_pic_id values, or their slices could be taken for
  // one picture.
  ++idrPicId_;
}

void StreamWriter::WriteSkipPicture(const std::vector<SlicePlan>& slices) {
  AdvanceFrameNum();
  for (const SlicePlan& plan : slices) {
    RbspWriter w;
    SliceHeader(w, plan, false, false);
    w.Ue(static_cast<uint32_t>(MacroblocksOf(plan).size()));  // mb_skip_run
    w.TrailingBits();
    Append(2, 1, w.bytes());
  }
}

void StreamWriter::PcmMacroblock(RbspWriter& w, const SlicePlan& plan, int addr, int mbType) {
  w.Ue(mbType);  // I_PCM
  PcmSamples(w, addr, plan.pcmSeed, plan.colourPlaneId);
}

void StreamWriter::PcmSamples(RbspWriter& w, int addr, int seed, int colourPlaneId) {
  w.AlignZero();
  const int x0 = addr % config_.widthMbs, y0 = addr / config_.widthMbs;
  // Separate planes and 4:0:0 carry the 256 samples of one plane.
  const int lumaPlane = config_.colour == ColourFormat::k420 ? 0 : colourPlaneId;
  // Separate planes code every plane with the luma depth.
  const int lumaDepth = config_.bitDepthLuma;
  const int chromaDepth = config_.bitDepthChroma;
  auto sample = [&](int plane, int x, int y, int depth) {
    return depth == 8 ? PcmSample(plane, x, y, seed) : PcmSampleOfDepth(plane, x, y, seed, depth);
  };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      w.Bits(sample(lumaPlane, 16 * x0 + x, 16 * y0 + y, lumaDepth), lumaDepth);
  if (config_.colour != ColourFormat::k420) return;
  for (int c = 1; c <= 2; ++c)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        w.Bits(sample(c, 8 * x0 + x, 8 * y0 + y, chromaDepth), chromaDepth);
}

// Looks left, above, above right and above left: in a picture 4 wide, address 5 checks 4, 1, 2 and
// 0. The column test keeps address 4 from taking 3, the end of the row above, as its left
// neighbour.
bool StreamWriter::HasNeighbourInSlice(const std::vector<int>& mbs, int addr) const {
  const int w = config_.widthMbs;
  const int x = addr % w, y = addr / w;
  auto inSlice = [&](int nx, int ny) {
    if (nx < 0 || nx >= w || ny < 0) return false;
    const int a = ny * w + nx;
    return a < addr && std::find(mbs.begin(), mbs.end(), a) != mbs.end();
  };
  return inSlice(x - 1, y) || inSlice(x, y - 1) || inSlice(x + 1, y - 1) || inSlice(x - 1, y - 1);
}

void StreamWriter::WritePPicture(const std::vector<SlicePlan>& slices) {
  AdvanceFrameNum();
  for (const SlicePlan& plan : slices) {
    RbspWriter w;
    SliceHeader(w, plan, false, false);
    const std::vector<int> mbs = CodedMacroblocks(plan);
    if (plan.content == PSliceContent::kSkip) {
      w.Ue(static_cast<uint32_t>(mbs.size()));  // mb_skip_run
    } else {
      for (const int addr : mbs) {
        w.Ue(0);  // mb_skip_run
        FieldFlag(w, plan, addr);
        if (plan.content == PSliceContent::kPcm) {
          PcmMacroblock(w, plan, addr, 5 + 25);
          continue;
        }
        w.Ue(0);  // mb_type P_L0_16x16; one reference, so no ref_idx_l0 in frame macroblocks
        // Field macroblocks of MBAFF frames have two: ref_idx_l0 0 as te(v) of range 1.
        if (MbaffFrame() && plan.fieldPairEvery > 0 && (addr / 2) % plan.fieldPairEvery == 0)
          w.Flag(true);
        const bool predicted = HasNeighbourInSlice(mbs, addr);
        // The first macroblock carries the whole motion, say 8 for mvX 2, and those with a
        // neighbour in the slice add 0 to a prediction that already equals it.
        w.Se(predicted ? 0 : 4 * plan.mvX);  // mvd_l0, quarter samples
        w.Se(predicted ? 0 : 4 * plan.mvY);
        w.Ue(0);  // coded_block_pattern 0 (inter)
      }
    }
    w.TrailingBits();
    Append(2, 1, w.bytes());
  }
}

// Records the half-open byte range of the unit, so tests can drop, reorder or damage single units.
// Ranges follow each other without gaps in writing order.
void StreamWriter::Append(int nalRefIdc, int nalUnitType, const std::vector<uint8_t>& rbsp) {
  const size_t begin = stream_.size();
  AppendNalUnit(stream_, nalRefIdc, nalUnitType, rbsp);
  units_.push_back({nalUnitType, begin, stream_.size()});
}

namespace {

// coeff_token (Table 9-5) of TotalCoeff 0, of TotalCoeff 1 with TrailingOnes 0 and with
// TrailingOnes 1, for nC 0..1, 2..3, 4..7 and 8 or more.
constexpr const char* kCoeffToken[4][3] = {{"1", "000101", "01"},
                                           {"11", "001011", "10"},
                                           {"1111", "001111", "1110"},
                                           {"000011", "000000", "000001"}};

void WriteCode(RbspWriter& w, const char* code) {
  for (; *code; ++code) w.Bits(*code == '1' ? 1 : 0, 1);
}

// level_prefix and level_suffix of the only level of a block without trailing ones
// (suffixLength 0, levelCode moved down by 2), with the escapes of prefixes 14 and above.
void WriteOnlyLevel(RbspWriter& w, int level) {
  // Needs a level of magnitude 2 or more, since 1 would give a negative code. Level 2 gives 0 and
  // the bit 1, level -2 gives 1 and the bits 01, level 9 gives 14 and the first escape, and level
  // 17 gives 30 and prefix 15.
  const int levelCode = (level > 0 ? 2 * level - 2 : -2 * level - 1) - 2;
  int prefix = levelCode;
  int suffixBits = 0;
  int suffix = 0;
  if (levelCode >= 30) {
    // Prefix 15 and above: a (prefix - 3)-bit suffix after 30, from 16 on after a further
    // (1 << (prefix - 3)) - 4096.
    auto base = [](int p) { return 30 + (p >= 16 ? (1 << (p - 3)) - 4096 : 0); };
    // Prefix 15 has 12 suffix bits and reaches levelCode 4125. Level 2065 has levelCode 4126,
    // which moves to prefix 16 with 13 suffix bits and suffix 0.
    prefix = 15;
    while (levelCode - base(prefix) >= 1 << (prefix - 3)) ++prefix;
    suffixBits = prefix - 3;
    suffix = levelCode - base(prefix);
  } else if (levelCode >= 14) {
    prefix = 14;
    suffixBits = 4;
    suffix = levelCode - 14;
  }
  w.Bits(0, prefix);
  w.Bits(1, 1);
  w.Bits(static_cast<uint32_t>(suffix), suffixBits);
}

// A 4x4 block (maxNumCoeff 16) holding `level` at scan position 0, or nothing.
void WriteDcBlock(RbspWriter& w, int nC, int level) {
  const int nClass = nC < 2 ? 0 : nC < 4 ? 1 : nC < 8 ? 2 : 3;
  if (level == 0) {
    WriteCode(w, kCoeffToken[nClass][0]);
    return;
  }
  if (std::abs(level) == 1) {
    WriteCode(w, kCoeffToken[nClass][2]);
    w.Flag(level < 0);  // trailing_ones_sign_flag
  } else {
    WriteCode(w, kCoeffToken[nClass][1]);
    WriteOnlyLevel(w, level);
  }
  // Zero total_zeros puts the single coefficient at scan position 0, and with one coefficient no
  // run_before follows.
  w.Bits(1, 1);  // total_zeros 0 (TotalCoeff 1)
}

}  // namespace

// One colour plane's state while its slices are written. The slice indices are filled in before
// any macroblock is written, while the counts grow with the writing and feed PredictNc for later
// blocks.
struct StreamWriter::PictureState {
  bool intra = false;
  bool partitioned = false;
  int pcmPlane = 0;  // the plane whose I_PCM samples are written (separate planes, 4:0:0)
  const std::vector<MbPlan>* mbs = nullptr;
  std::vector<int> sliceOf;                     // slice index per address, -1 not written
  std::vector<std::array<int, 16>> totalCoeff;  // luma counts per 4x4 block, raster
};

int StreamWriter::PredictNc(const PictureState& p, int addr, int bx, int by) const {
  const int w = config_.widthMbs;
  const MbPlan::Kind kind = (*p.mbs)[addr].kind;
  const bool currentIntra = p.intra || kind == MbPlan::kPcm || kind == MbPlan::kIntra16x16;
  // The count of block (x, y) of macroblock n, or -1 when it is not available.
  auto count = [&](int n, int x, int y) {
    if (n != addr) {
      if (n < 0 || p.sliceOf[n] != p.sliceOf[addr]) return -1;
      const MbPlan::Kind k = (*p.mbs)[n].kind;
      const bool inter = !p.intra && (k == MbPlan::kSkip || k == MbPlan::kInter);
      // Such an inter neighbour counts as unavailable rather than as 0, so the other neighbour's
      // count is used alone instead of being halved. Intra data then does not depend on counts
      // carried in partition C.
      if (p.partitioned && config_.constrainedIntraPred && currentIntra && inter) return -1;
    }
    return p.totalCoeff[n][y * 4 + x];
  };
  const int nA = bx > 0 ? count(addr, bx - 1, by) : addr % w ? count(addr - 1, 3, by) : -1;
  const int nB = by > 0 ? count(addr, bx, by - 1) : count(addr - w, bx, 3);
  // The mean rounds up: counts 1 and 0 give 1. With a single neighbour its count is taken as it
  // is, and with none the result is 0.
  if (nA >= 0 && nB >= 0) return (nA + nB + 1) >> 1;
  return nA >= 0 ? nA : nB >= 0 ? nB : 0;
}

// `a` takes the macroblock headers, `b` intra data and `c` inter residual. Without partitions all
// three are the same writer, so the order of the writes in each case must be the syntax order of
// the macroblock.
void StreamWriter::WriteMacroblock(PictureState& p, int addr, RbspWriter& a, RbspWriter& b,
                                   RbspWriter& c) {
  const MbPlan& m = (*p.mbs)[addr];
  std::array<int, 16>& counts = p.totalCoeff[addr];
  counts.fill(0);
  const int pOffset = p.intra ? 0 : 5;  // I mb_type values follow the five P ones
  switch (m.kind) {
    case MbPlan::kPcm:
      a.Ue(pOffset + 25);
      // Alignment and samples in the partition of the samples.
      PcmSamples(b, addr, m.pcmSeed, p.pcmPlane);
      // An I_PCM macroblock counts as 16 coefficients per block when its neighbours predict nC.
      counts.fill(16);
      break;
    case MbPlan::kIntra16x16:
      a.Ue(pOffset + 3);  // I_16x16_2_0_0: DC prediction, no AC, no chroma
      if (config_.colour == ColourFormat::k420) a.Ue(0);   // intra_chroma_pred_mode: DC
      a.Se(0);                                             // mb_qp_delta
      WriteDcBlock(b, PredictNc(p, addr, 0, 0), m.level);  // the counts stay 0 without AC
      break;
    case MbPlan::kInter:
      a.Ue(0);  // P_L0_16x16; one reference, so no ref_idx
      a.Se(m.mvdX);
      a.Se(m.mvdY);
      // coded_block_pattern 1 (the first 8x8 luma block) or 0; codeNum 1 for 1 without chroma
      a.Ue(m.level ? (config_.colour == ColourFormat::k420 ? 2 : 1) : 0);
      if (m.level == 0) break;
      a.Se(0);  // mb_qp_delta
      // The four blocks of the first 8x8 follow in coding order, and each count is stored before
      // the next prediction reads it. With no neighbours, blocks 1 and 2 get nC 1 from block 0,
      // and block 3 gets 0 from those two.
      for (int k = 0; k < 4; ++k) {
        const int bx = k % 2, by = k / 2;
        WriteDcBlock(c, PredictNc(p, addr, bx, by), k == 0 ? m.level : 0);
        counts[by * 4 + bx] = k == 0 ? 1 : 0;
      }
      break;
    case MbPlan::kSkip:
      break;
  }
}

void StreamWriter::WritePicture(bool intra, const std::vector<MbPlan>& mbs,
                                const std::vector<SlicePlan>& slices) {
  AdvanceFrameNum();
  // With separate planes each plane is a picture of its own macroblocks.
  const bool separate = config_.colour == ColourFormat::kSeparatePlanes;
  // Without separate planes just the first state is used. With them, neighbours are looked up
  // within the same plane, so equal addresses in different planes do not mix.
  PictureState planes[3];
  for (PictureState& p : planes) {
    p.intra = intra;
    p.mbs = &mbs;
    p.sliceOf.assign(map_.size(), -1);
    p.totalCoeff.resize(map_.size());
  }
  for (size_t i = 0; i < slices.size(); ++i)
    for (const int addr : MacroblocksOf(slices[i]))
      planes[separate ? slices[i].colourPlaneId : 0].sliceOf[addr] = static_cast<int>(i);
  for (const SlicePlan& plan : slices) {
    PictureState& p = planes[separate ? plan.colourPlaneId : 0];
    p.pcmPlane = plan.colourPlaneId;
    p.partitioned = plan.partitioned;
    RbspWriter a, b, c;
    SliceHeader(a, plan, false, intra);
    if (plan.partitioned) {
      a.Ue(plan.sliceId);
      b.Ue(plan.sliceIdB < 0 ? plan.sliceId : plan.sliceIdB);
      c.Ue(plan.sliceIdC < 0 ? plan.sliceId : plan.sliceIdC);
      if (config_.redundantPicCntPresent) {
        b.Ue(plan.redundantPicCnt);
        c.Ue(plan.redundantPicCnt);
      }
    }
    RbspWriter& intraData = plan.partitioned ? b : a;
    RbspWriter& interData = plan.partitioned ? c : a;
    // Skipped macroblocks are gathered and written as a count before the next coded one, or at the
    // end of the slice: skip, skip, inter, skip gives a run of 2, the macroblock, then a run of 1.
    int skipRun = 0;
    for (const int addr : MacroblocksOf(plan)) {
      if (!intra && mbs[addr].kind == MbPlan::kSkip) {
        p.totalCoeff[addr].fill(0);
        ++skipRun;
        continue;
      }
      if (!intra) a.Ue(skipRun);  // mb_skip_run
      skipRun = 0;
      WriteMacroblock(p, addr, a, intraData, interData);
    }
    if (skipRun > 0) a.Ue(skipRun);
    a.TrailingBits();
    Append(2, plan.partitioned ? 2 : 1, a.bytes());
    // B and C are appended even when they hold no macroblock data beyond their ids, so a
    // partitioned slice gives three units.
    if (plan.partitioned) {
      b.TrailingBits();
      Append(2, 3, b.bytes());
      c.TrailingBits();
      Append(2, 4, c.bytes());
    }
  }
}

std::string SaveStream(const std::vector<uint8_t>& bytes, const std::string& name) {
  const std::string path = ProgramTempDir() + "/" + name;
  // The temporary stream closes at the end of this statement, so the bytes are handed over before
  // the path is returned. Binary mode keeps line-end bytes unchanged, and an existing file of that
  // name is replaced.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// After a reference picture with frame_num 3, the B picture carries 4 and the next reference
// picture carries 4 too. The nal_ref_idc of 0 has to agree with the header, which leaves out
// dec_ref_pic_marking for B slices.
void StreamWriter::WriteBSkipPicture(const std::vector<SlicePlan>& slices, bool directSpatial) {
  ++frameNum_;  // a non-reference picture: the next picture has the same frame_num
  for (const SlicePlan& plan : slices) {
    RbspWriter w;
    SliceHeader(w, plan, false, false, directSpatial ? 1 : 0);
    w.Ue(static_cast<uint32_t>(CodedMacroblocks(plan).size()));  // mb_skip_run
    w.TrailingBits();
    Append(0, 1, w.bytes());
  }
  --frameNum_;
}

// Call this between pictures and before planning slices, as the rebuilt map changes which
// addresses are valid. Leaving out `secondField` clears an earlier request to keep frame_num.
void StreamWriter::SetPictureStructure(int structure, bool secondField) {
  structure_ = structure;
  keepFrameNum_ = secondField;
  // Map units: macroblocks of a frame or field, macroblock pairs of an MBAFF frame.
  map_ =
      SliceGroupMapOf(config_.groups, config_.widthMbs,
                      structure == 0 && !config_.mbaff ? config_.heightMbs : config_.heightMbs / 2);
}

// Pair 3 becomes macroblocks 6 and 7, top before bottom. Other pictures get the map addresses
// unchanged.
std::vector<int> StreamWriter::CodedMacroblocks(const SlicePlan& plan) const {
  std::vector<int> mbs = MacroblocksOf(plan);
  if (!MbaffFrame()) return mbs;
  std::vector<int> both;
  for (const int pair : mbs) both.insert(both.end(), {2 * pair, 2 * pair + 1});
  return both;
}

// Both macroblocks of a pair share the flag, so odd addresses write nothing. With fieldPairEvery 2
// pairs 0, 2 and 4 are field pairs; the test for more than 0 comes first to avoid a modulo by
// zero.
void StreamWriter::FieldFlag(RbspWriter& w, const SlicePlan& plan, int addr) {
  if (!MbaffFrame() || addr % 2 != 0) return;
  w.Flag(plan.fieldPairEvery > 0 && (addr / 2) % plan.fieldPairEvery == 0);
}

// Runs once per picture, before its slice headers. The request to keep the number is used up here,
// so it covers one picture and the one after it advances again.
void StreamWriter::AdvanceFrameNum() {
  if (!keepFrameNum_) ++frameNum_;
  keepFrameNum_ = false;
}

std::string StreamWriter::Save(const std::string& name) const {
  return SaveStream(stream_, name);
}

}  // namespace kelo::test
