/*
 * Formats picture, stream and statistics data as plain text with tabs and CRLF line ends. The
 * three summary builders take their own copies of what the engine calls return, append line after
 * line to a BoundedText of kSummaryCapacity and hand the result back with Take. The helpers above
 * them turn coded numbers into labels or derived values, and those given the text append to it in
 * the caller's order. Nothing is kept between calls, so a text shows the session and view state at
 * the time of the call.
 */
#include "ui/text/summary_text.h"

#include <cmath>

#include "engine/accessors.h"
#include "engine/mb_type_tables.h"
#include "engine/names.h"
#include "ui/text/bounded_text.h"

namespace kelo {

namespace {

constexpr const char* kSeparator = "--------------------------------------------------------\r\n";

const char* ProfileName(int profileIdc) {
  switch (profileIdc) {
    case 66:
      return "Baseline";
    case 77:
      return "Main";
    case 88:
      return "Extended";
    case 100:
    case 110:
      return "High";
    default:
      return "Profile ID";
  }
}

// video_format of the VUI; absent, it is 5 (unspecified).
const char* VideoFormatName(const SeqParamSet& sps) {
  static constexpr const char* kNames[] = {"Component", "PAL", "NTSC",
                                           "SECAM",     "MAC", "Unspecified"};
  const bool present = sps.vui_parameters_present_flag && sps.vui.video_signal_type_present_flag;
  const int format = present ? sps.vui.video_format : 5;
  return format >= 0 && format <= 5 ? kNames[format] : "Reserved";
}

const char* ChromaFormatName(int chromaFormatIdc) {
  static constexpr const char* kNames[] = {"Mono", "YUV420", "YUV422", "YUV444"};
  return chromaFormatIdc >= 0 && chromaFormatIdc <= 3 ? kNames[chromaFormatIdc] : "Invalid";
}

// The index is not checked here: the table has 17 entries, and StreamSummaryText passes 0 to 16.
const char* AspectRatioName(int idc) {
  static constexpr const char* kNames[] = {
      "Unspecified", "1:1(square)", "12:11", "10:11", "16:11",  "40:33", "24:11", "20:11", "32:11",
      "80:33",       "18:11",       "15:11", "64:33", "160:99", "4:3",   "3:2",   "2:1"};
  return kNames[idc];
}

// Crop offsets count in units that depend on chroma sampling and field coding; multiplying turns
// them into luma samples. With 4:2:0 and frame_mbs_only_flag 1 the unit is 2 by 2, so a bottom
// offset of 4 prints 8, the rows that cut 1088 down to 1080. With frame_mbs_only_flag 0 the
// vertical unit doubles to 4.
void AppendCropping(BoundedText& t, const SeqParamSet& sps) {
  // Separately coded colour planes are cropped like monochrome, with a horizontal unit of 1.
  const int chroma = sps.separate_colour_plane_flag ? 0 : sps.chroma_format_idc;
  // Offsets read as ue(v) may be near the int range: the products are taken in 64 bits.
  const long long unitX = chroma == 1 || chroma == 2 ? 2 : 1;
  const long long unitY = (chroma == 1 ? 2 : 1) * (2 - sps.frame_mbs_only_flag);
  t.Append("    - Cropping Left\t\t: %lld\r\n", sps.frame_crop_left_offset * unitX);
  t.Append("    - Cropping Right\t\t: %lld\r\n", sps.frame_crop_right_offset * unitX);
  t.Append("    - Cropping Top\t\t: %lld\r\n", sps.frame_crop_top_offset * unitY);
  t.Append("    - Cropping Bottom\t: %lld\r\n", sps.frame_crop_bottom_offset * unitY);
}

// Bits per second from the coded value and scale: 15624 with scale 0 is 15625 << 6 = 1000000.
// Widening comes first, so the + 1 and the shift are done in 64 bits.
long long BitRate(const HrdParameters& hrd) {
  return (static_cast<long long>(hrd.bit_rate_value_minus1[0]) + 1) << (6 + hrd.bit_rate_scale);
}

// The same scheme with a base shift of 4, in bits: 62499 with scale 0 is 62500 << 4 = 1000000.
long long CpbSize(const HrdParameters& hrd) {
  return (static_cast<long long>(hrd.cpb_size_value_minus1[0]) + 1) << (4 + hrd.cpb_size_scale);
}

void AppendHrd(BoundedText& t, const char* type, const HrdParameters& hrd) {
  t.Append("HRD Type\t\t: %s\r\n", type);
  const int count = hrd.cpb_cnt_minus1 + 1;
  t.Append("HRD Number\t\t: %d\r\n", count);
  for (int n = count; n >= 1; --n) {
    t.Append("The %dth HRD \t\t: \r\n", n);
    t.Append("    -Bit Rate\t\t: %lld\r\n", BitRate(hrd));
    t.Append("    -CPB Size\t\t: %lld\r\n", CpbSize(hrd));
  }
}

void AppendTiming(BoundedText& t, const VuiParameters& vui) {
  t.Append("Timing Type\t\t: %s\r\n", vui.fixed_frame_rate_flag ? "Fixed" : "Variable");
  // A tick of zero units would make the division below meaningless, so the function ends here
  // after an Invalid line.
  if (vui.num_units_in_tick == 0) {
    t.Append("MaxFPS\t\t\t: Invalid\r\n");
    return;
  }
  const double fps = static_cast<double>(vui.time_scale) / vui.num_units_in_tick;
  t.Append("MaxFPS\t\t\t: %lld\r\n", std::llround(fps));
}

// One group of the macroblock statistics: its total line and a line per type that occurs.
struct TypeGroup {
  const char* name;
  int count, bits;
  // hist and bitSums are borrowed arrays of at least `types` elements, indexed by the same number
  // that label turns into a name.
  const int* hist;
  const int* bitSums;
  int types;
  const char* (*label)(int number);
};

// The group's count must not be zero, because the total line divides by it; PictureStatisticsText
// leaves such groups out. The last column is bits per macroblock, so 4 macroblocks with 50 bits
// end in 12.50.
void AppendGroup(BoundedText& t, const TypeGroup& g) {
  t.Append("    *%s\t\t\t: %-5d\t%-6d\t%.2f\r\n", g.name, g.count, g.bits,
           static_cast<double>(g.bits) / g.count);
  for (int n = 0; n < g.types; ++n) {
    if (g.hist[n] == 0) continue;
    t.Append("        +%-20s\t: %-5d\t%-6d\t%.2f\r\n", g.label(n), g.hist[n], g.bitSums[n],
             static_cast<double>(g.bitSums[n]) / g.hist[n]);
  }
}

}  // namespace

std::string ToolListText(uint32_t toolFlags) {
  std::string text;
  int names = 0;
  for (int n = 0; n < 32; ++n) {
    if (!(toolFlags & (1u << n))) continue;
    // The break comes before a name and not after the fourth, so five set bits give a line of four
    // and a line of one, and zero flags give an empty string.
    if (names % 4 == 0) text += "\r\n    ";
    text += EngineToolName(n);
    text += ", ";
    ++names;
  }
  return text;
}

std::string PictureSummaryText(const AnalysisSession* s, const InfoViewState& v) {
  const PictureView view = EngineGetView(s, kStageFinal, v.fieldSel);
  const PicParamSet pps = EngineGetPicturePps(s, v.fieldSel);
  const SeqParamSet sps = EngineGetPictureSps(s);
  BoundedText t(kSummaryCapacity);
  t.Append("Picture No\t\t: %d\r\n", v.currentPicture);
  // view.numbers packs two 16-bit values, the order count low and the decoding number high:
  // 0x00030008 shows as 8 and 3. The cast to unsigned makes the right shift below fill with zeros,
  // so a high half of 0x8000 prints 32768 and not a negative number.
  t.Append("Picture Order Count\t: %u\r\n", static_cast<unsigned>(view.numbers) & 0xFFFF);
  if (view.viewFlags & 4) {
    t.Append("Decoding No\t\t: Invalid\r\n");
  } else {
    t.Append("Decoding No\t\t: %d\r\n",
             static_cast<int>(static_cast<unsigned>(view.numbers) >> 16));
  }
  t.Append("Picture Type\t\t: %s\r\n", EnginePictureTypeName(view.viewFlags));
  t.Append("Nr. Slices\t\t\t: %d\r\n", EngineGetSliceCount(s, v.fieldSel));
  if (pps.num_slice_groups_minus1 > 0) {
    t.Append(
        "Slice Group Type\t\t: (%d)%s\r\n", pps.slice_group_map_type,
        EngineSliceGroupTypeName(pps.slice_group_map_type, pps.slice_group_change_direction_flag));
  }
  t.Append("Data Partition\t\t: %s\r\n", EngineTestLossFlag(s, v.fieldSel, 0) ? "On" : "Off");
  t.Append("%s", kSeparator);
  if (v.referenceOpen) {
    t.Append("PSNR\t\t\t: %4f\r\n", v.psnr);
  } else {
    t.Append("PSNR\t\t\t: No ref yuv file\r\n");
  }
  t.Append("%s", kSeparator);
  t.Append("Picture Size\t\t: %dx%d\r\n", view.width, view.height);
  if (sps.frame_cropping_flag) AppendCropping(t, sps);
  t.Append("Encoding Type\t\t: %s\r\n", pps.entropy_coding_mode_flag ? "CABAC" : "CAVLC");
  const uint32_t tools = EngineGetToolFlags(s, v.fieldSel);
  if (tools != 0) {
    t.Append("%sTools available in this picture: ", kSeparator);
    t.AppendText(ToolListText(tools));
  }
  return t.Take();
}

std::string StreamSummaryText(const AnalysisSession* s, const InfoViewState& v) {
  const SeqParamSet sps = EngineGetPictureSps(s);
  // Refers into the local sps copy, which lives as long as this function. Its fields may be used
  // only behind hasVui, as the tests below do.
  const VuiParameters& vui = sps.vui;
  const bool hasVui = sps.vui_parameters_present_flag != 0;
  BoundedText t(kSummaryCapacity);
  t.Append("Stream Type\t\t: %s Profile @ Level %2d\r\n", ProfileName(sps.profile_idc),
           sps.level_idc);
  t.Append("Video Type\t\t: %s\r\n", VideoFormatName(sps));
  t.Append("Video Format\t\t: %s\r\n", ChromaFormatName(sps.chroma_format_idc));
  const int lumaDepth = 8 + sps.bit_depth_luma_minus8;
  const int chromaDepth = 8 + sps.bit_depth_chroma_minus8;
  // The depth lines appear once a depth is above 8; bit_depth_luma_minus8 of 2 gives 10 bits. In
  // monochrome the chroma depth is neither tested nor shown.
  if (lumaDepth > 8 || (sps.chroma_format_idc != 0 && chromaDepth > 8)) {
    t.Append("Bit Depth Luma\t\t: %d bits\r\n", lumaDepth);
    if (sps.chroma_format_idc != 0) t.Append("Bit Depth Chroma\t: %d bits\r\n", chromaDepth);
  }
  // Absent aspect information counts as 0, which the table names "Unspecified". 255 announces an
  // explicit width and height, and 17 to 254 print "Reserved".
  const int aspect = hasVui && vui.aspect_ratio_info_present_flag ? vui.aspect_ratio_idc : 0;
  if (aspect == 255) {
    t.Append("Aspect Ratio\t\t: Extended_SAR\r\n");
    t.Append("    - sar_width \t\t: %d\r\n", vui.sar_width);
    t.Append("    - sar_height\t\t: %d\r\n", vui.sar_height);
  } else if (aspect >= 0 && aspect < 17) {
    t.Append("Aspect Ratio\t\t: %s\r\n", AspectRatioName(aspect));
  } else {
    t.Append("Aspect Ratio\t\t: Reserved\r\n");
  }
  t.Append("POC Type\t\t: %d\r\n", sps.pic_order_cnt_type);
  if (hasVui && vui.timing_info_present_flag) AppendTiming(t, vui);
  const bool nal = hasVui && vui.nal_hrd_parameters_present_flag;
  const bool vcl = hasVui && vui.vcl_hrd_parameters_present_flag;
  if (nal) AppendHrd(t, "NAL", vui.nal_hrd);
  if (vcl) AppendHrd(t, "VCL", vui.vcl_hrd);
  if (!nal && !vcl) {
    t.Append("HRD Type\t\t: Not Present\r\n");
    t.Append("Bit Rate\t\t\t: Not Present\r\n");
    t.Append("CPB Size\t\t\t: Not Present\r\n");
  }
  // A null s is allowed for here: the size prints as -1, and the YUV output line below is skipped.
  t.Append("DPB Size\t\t\t: %d\r\n", s != nullptr ? s->shownDpbSize() : -1);
  t.Append("Max Ref Frames Num\t: %d\r\n", sps.max_num_ref_frames);
  t.Append("\r\n-------------------------- File Info ------------------------------\r\n");
  t.Append("File Name\t\t\t: %s\r\n", v.fileName.c_str());
  if (s != nullptr && s->yuvOutput().isOpen())
    t.Append("YUV Output\t: %s\r\n", s->yuvOutput().path().c_str());
  if (!v.dumpPath.empty()) t.Append("Info Dump to File\t: %s\r\n", v.dumpPath.c_str());
  if (v.referenceOpen) {
    t.Append("%s", kSeparator);
    t.Append("Ref YUV File Name\t\t: %s\r\n", v.referencePath.c_str());
  }
  t.Append("%sTools found in this stream untill now: ", kSeparator);
  t.AppendText(ToolListText(v.streamTools));
  return t.Take();
}

std::string PictureStatisticsText(const AnalysisSession* s, const InfoViewState& v) {
  const PictureStats st = EngineGetPictureStats(s, v.fieldSel);
  // The statistics of a picture that is not available are all zero.
  if (st.pictureBits <= 0) return "Info not available\r\n";
  const PictureView view = EngineGetView(s, kStageFinal, v.fieldSel);
  const SeqParamSet sps = EngineGetPictureSps(s);
  BoundedText t(kSummaryCapacity);
  t.Append("---------------------- Picture statistics ----------------------\r\n");
  t.Append("Picture Bits(*1)\t\t: %lld(%lld bytes)\r\n", static_cast<long long>(st.pictureBits),
           static_cast<long long>(st.pictureBits / 8));
  t.Append("Picture Address(*2)\t\t: %#llX\r\n", static_cast<unsigned long long>(st.address));
  const long long samples = static_cast<long long>(view.width) * view.height;
  // Compares the raw picture size with the coded size. Monochrome counts 8 bits per luma sample;
  // 4:2:0 counts 12, as its two chroma planes add a quarter of the samples each. 1920x1080 gives
  // 24883200 raw bits, so 248832 coded bits print as 1/100. The integer division drops any
  // fraction.
  if (sps.chroma_format_idc == 0 || sps.chroma_format_idc == 1) {
    const int bitsPerSample = sps.chroma_format_idc == 0 ? 8 : 12;
    t.Append("Encoding Rate\t\t: 1/%lld\r\n", samples * bitsPerSample / st.pictureBits);
  }
  const int mbCount = st.intraCount + st.pCount + st.bCount;
  const int mbBits = st.intraBits + st.pBits + st.bBits;
  t.Append("mb total bits\t\t: %d\r\n", mbBits);
  t.Append("mb bits/total_bits\t\t: %.3f\r\n", static_cast<double>(mbBits) / st.pictureBits);
  // With no macroblock counted, the averages are left out instead of dividing by zero.
  if (mbCount > 0) {
    t.Append("Average Bits/MB\t\t: %.3f\r\n", static_cast<double>(mbBits) / mbCount);
    // The divisor is 6 times the macroblock count: a qpSum of 15600 over 100 macroblocks prints
    // 26.000. Other chroma formats get no line.
    if (sps.chroma_format_idc == 1)
      t.Append("Mean QP\t\t\t: %.3f\r\n", static_cast<double>(st.qpSum) / (6.0 * mbCount));
  }
  t.Append("\r\n------------------------ MB statistics -------------------------\r\n");
  t.Append("     %-20s\t\t: %-5s\t%s\t%s\r\n", "mb type", "Count", "Total Bits", "Bits/MB");
  // The numbers 26, 6 and 24 bound both the histogram index and the label table index, so a table
  // that changes size needs its number changed here. The lambdas capture nothing and therefore
  // convert to the plain function pointer in TypeGroup.
  const TypeGroup groups[] = {
      {"I-MBs", st.intraCount, st.intraBits, st.intraHist, st.intraBitSums, 26,
       [](int n) { return kIntraMbTypes[n].label; }},
      {"P-MBs", st.pCount, st.pBits, st.pHist, st.pBitSums, 6,
       [](int n) { return kPMbTypes[n].label; }},
      {"B-MBs", st.bCount, st.bBits, st.bHist, st.bBitSums, 24,
       [](int n) { return kBMbTypes[n].label; }},
  };
  for (int g = 0; g < 3; ++g) {
    if (groups[g].count == 0) continue;
    AppendGroup(t, groups[g]);
    if (g < 2) t.Append("\r\n");
  }
  t.Append("*1: Picture Bits are pure picture nal size without counting SPS/PPS/SEI/AUD.\r\n");
  t.Append("*2: Picture Address are the starting address for the first slice NAL.\r\n");
  return t.Take();
}

}  // namespace kelo
