/*
 * Pins the summary texts character by character: the picture tab, the stream tab, the picture
 * statistics and the tool list, and then the summary command that prints them. Most tests step a
 * fixture session to a picture, fill an InfoViewState with what the viewer knows, and compare the
 * text made from both. The session supplies the decoded data, while the view state supplies the
 * picture number, file names, PSNR, tool bits and field selection. One test patches a freshly
 * encoded stream to reach a value that the encoder was not asked for.
 */
#include "ui/text/summary_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/accessors.h"
#include "tests/support/external_tools.h"
#include "tests/text/info_text_helpers.h"

namespace kelo {
namespace {

// Being a plain char pointer, it can be joined with + to a literal only when a std::string stands
// on one side, which is why the expected texts begin with std::string(...).
constexpr const char* kSeparator = "--------------------------------------------------------\r\n";

// baseline_nodeblock.264, picture 2: a P picture of two slices, 64x64 cropped at the bottom by
// frame_crop_bottom_offset 4 (CropUnitY 2 for 4:2:0 frames). Checked line by line against the
// "Picture" tab's steps 1 to 9 and the "Stream" tab's steps 1 to 9.
TEST(SummaryText, PictureTab) {
  FixtureSession f("baseline_nodeblock.264");
  ASSERT_TRUE(f.StepTo(2));
  InfoViewState v;
  // The session's position and the number in the view state are set separately and have to agree.
  v.currentPicture = 2;
  // The cropping of 4 * 2 = 8 rows is listed but not taken off the picture size, which stays
  // 64x64. The text ends in a comma and a space, without a line break.
  EXPECT_EQ(
      PictureSummaryText(&f.session, v),
      std::string("Picture No\t\t: 2\r\n"
                  "Picture Order Count\t: 2\r\n"
                  "Decoding No\t\t: 2\r\n"
                  "Picture Type\t\t: Frame\r\n"
                  "Nr. Slices\t\t\t: 2\r\n"
                  "Data Partition\t\t: Off\r\n") +
          kSeparator + "PSNR\t\t\t: No ref yuv file\r\n" + kSeparator +
          "Picture Size\t\t: 64x64\r\n"
          "    - Cropping Left\t\t: 0\r\n"
          "    - Cropping Right\t\t: 0\r\n"
          "    - Cropping Top\t\t: 0\r\n"
          "    - Cropping Bottom\t: 8\r\n"
          "Encoding Type\t\t: CAVLC\r\n" +
          kSeparator +
          "Tools available in this picture: \r\n    P Slices, CAVLC, Seperate Cb/Cr QP Control, ");
}

TEST(SummaryText, StreamTab) {
  FixtureSession f("baseline_nodeblock.264");
  ASSERT_TRUE(f.StepTo(1));
  InfoViewState v;
  v.fileName = "baseline_nodeblock.264";
  v.streamTools = 0x3;
  // POC type 2; x264's VUI has timing (1 / 50) but no video signal type (video_format 5).
  EXPECT_EQ(
      StreamSummaryText(&f.session, v),
      std::string("Stream Type\t\t: Baseline Profile @ Level 10\r\n"
                  "Video Type\t\t: Unspecified\r\n"
                  "Video Format\t\t: YUV420\r\n"
                  "Aspect Ratio\t\t: Unspecified\r\n"
                  "POC Type\t\t: 2\r\n"
                  "Timing Type\t\t: Fixed\r\n"
                  "MaxFPS\t\t\t: 50\r\n"
                  "HRD Type\t\t: Not Present\r\n"
                  "Bit Rate\t\t\t: Not Present\r\n"
                  "CPB Size\t\t\t: Not Present\r\n"
                  "DPB Size\t\t\t: 3\r\n"
                  "Max Ref Frames Num\t: 3\r\n"
                  "\r\n-------------------------- File Info ------------------------------\r\n"
                  "File Name\t\t\t: baseline_nodeblock.264\r\n") +
          kSeparator + "Tools found in this stream untill now: \r\n    I Slices, P Slices, ");
}

// field_pictures.264: a frame combined from two field pictures, and its fields.
TEST(SummaryText, CombinedFrameAndItsFields) {
  FixtureSession f("field_pictures.264");
  ASSERT_TRUE(f.StepTo(1));
  InfoViewState v;
  v.currentPicture = 1;
  const std::string frame = PictureSummaryText(&f.session, v);
  // Only the part before "Data Partition" is compared. A frame combined from fields has no
  // decoding number or slice count of its own, hence "Invalid" and -1.
  EXPECT_EQ(frame.substr(0, frame.find("Data Partition")),
            "Picture No\t\t: 1\r\n"
            "Picture Order Count\t: 0\r\n"
            "Decoding No\t\t: Invalid\r\n"
            "Picture Type\t\t: Frame(combined from fields)\r\n"
            "Nr. Slices\t\t\t: -1\r\n");
  EXPECT_NE(frame.find("Picture Size\t\t: 720x480\r\n"), std::string::npos);
  EXPECT_EQ(PictureStatisticsText(&f.session, v), "Info not available\r\n");
  // The same view state now selects the top field: the height halves from 480 to 240, and the
  // decoding number and the statistics become available.
  v.fieldSel = 2;
  const std::string top = PictureSummaryText(&f.session, v);
  EXPECT_NE(top.find("Decoding No\t\t: 1\r\nPicture Type\t\t: Top Field\r\n"), std::string::npos);
  EXPECT_NE(top.find("Picture Size\t\t: 720x240\r\n"), std::string::npos);
  EXPECT_EQ(
      PictureStatisticsText(&f.session, v).rfind("---------------------- Picture statistics", 0),
      0u);
}

TEST(SummaryText, OpenFilesAndReferenceAppear) {
  FixtureSession f("high_ipb.264");
  ASSERT_TRUE(f.StepTo(1));
  TempDir dir;
  // The YUV output path is read from the session, so the output must really be open; the input,
  // dump and reference names are mere strings in the view state, and no such files exist here.
  ASSERT_EQ(f.session.OpenYuvOutput((dir.path + "/out.yuv").c_str()), 1);
  InfoViewState v;
  v.fileName = "in.264";
  v.dumpPath = "dump.txt";
  v.referenceOpen = true;
  v.referencePath = "ref.yuv";
  v.psnr = 35.5;
  const std::string stream = StreamSummaryText(&f.session, v);
  EXPECT_NE(stream.find("File Name\t\t\t: in.264\r\nYUV Output\t: " + dir.path +
                        "/out.yuv\r\nInfo Dump to File\t: dump.txt\r\n" + kSeparator +
                        "Ref YUV File Name\t\t: ref.yuv\r\n" + kSeparator),
            std::string::npos);
  // The PSNR is printed with six decimals, so 35.5 becomes 35.500000.
  EXPECT_NE(PictureSummaryText(&f.session, v)
                .find(std::string(kSeparator) + "PSNR\t\t\t: 35.500000\r\n" + kSeparator),
            std::string::npos);
}

// HRD lines: (bit_rate_value_minus1 + 1) * 2^(6 + bit_rate_scale) and
// (cpb_size_value_minus1 + 1) * 2^(4 + cpb_size_scale) of schedule 0, for the one schedule.
TEST(SummaryText, NalHrdOfTheStream) {
  FixtureSession f("oneseg_hrd.264");
  ASSERT_TRUE(f.StepTo(1));
  const HrdParameters& hrd = EngineGetPictureSps(&f.session).vui.nal_hrd;
  // 1LL makes the sum and the shift 64-bit, so a large value or scale does not overflow an int.
  // Here 299968 = 4687 * 64; as 4687 is odd, the scale is 0 and the coded value is 4686.
  const long long bitRate = (hrd.bit_rate_value_minus1[0] + 1LL) << (6 + hrd.bit_rate_scale);
  const long long cpbSize = (hrd.cpb_size_value_minus1[0] + 1LL) << (4 + hrd.cpb_size_scale);
  // The unit is 64 bit/s, and 300000 / 64 = 4687.5, so the rate falls to 4687 * 64 = 299968. The
  // buffer size is counted in units of 16, and 300000 = 18750 * 16 fits exactly.
  EXPECT_EQ(bitRate, 299968);  // x264's 300 kbit/s in the units of the scale
  EXPECT_EQ(cpbSize, 300000);
  EXPECT_NE(StreamSummaryText(&f.session, InfoViewState{})
                .find("MaxFPS\t\t\t: 30\r\n"  // 30000 / 1001 rounded
                      "HRD Type\t\t: NAL\r\n"
                      "HRD Number\t\t: 1\r\n"
                      "The 1th HRD \t\t: \r\n"
                      "    -Bit Rate\t\t: 299968\r\n"
                      "    -CPB Size\t\t: 300000\r\n"
                      "DPB Size\t\t\t: 1\r\n"),
            std::string::npos);
}

TEST(SummaryText, ProfileIdOf422Stream) {
  FixtureSession f("high422.264");
  ASSERT_TRUE(f.StepTo(1));
  const std::string text = StreamSummaryText(&f.session, InfoViewState{});
  // Adding 2 keeps the line break in the comparison, so nothing may follow "Level 10" on the line.
  EXPECT_EQ(text.substr(0, text.find("\r\n") + 2),
            "Stream Type\t\t: Profile ID Profile @ Level 10\r\n");
  EXPECT_NE(text.find("Video Format\t\t: YUV422\r\n"), std::string::npos);
}

// The bit position of aspect_ratio_idc in the SPS, found where two streams that differ only
// in it (1 and 2, 00000001 and 00000010) first differ: the field starts 6 bits earlier.
TEST(SummaryText, AspectRatioIdc17IsReserved) {
  KELO_REQUIRE_TOOLS("ffmpeg", "x264");
  TempDir dir;
  // Both calls use the same generated picture and the same options apart from --sar, so the sample
  // aspect ratio is the first thing to differ in the two SPSs.
  auto encode = [&](const char* sar, const std::string& out) {
    const std::string yuv = dir.path + "/in.yuv";
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x32:rate=25 -frames:v 1 "
        "-pix_fmt yuv420p -f rawvideo " +
        yuv +
        " && x264 --quiet --no-progress --threads 1 "
        "--no-cabac --input-res 32x32 --sar " +
        std::string(sar) + " -o " + out + " " + yuv + " 2>/dev/null";
    return RunTool(command);
  };
  const std::string a = dir.path + "/a.264";
  const std::string b = dir.path + "/b.264";
  ASSERT_TRUE(encode("1:1", a));
  ASSERT_TRUE(encode("12:11", b));
  std::string bytesA = ReadTextFile(a);
  const std::string bytesB = ReadTextFile(b);
  int firstDiff = -1;
  // Bits are numbered from the most significant bit of byte 0, as the stream is read. The search
  // covers the first 40 bytes and stops at the first difference, because the later bytes may
  // differ for other reasons.
  for (size_t i = 0; i < 40 && firstDiff < 0; ++i)
    for (int bit = 0; bit < 8 && firstDiff < 0; ++bit)
      if (((bytesA[i] ^ bytesB[i]) >> (7 - bit)) & 1) firstDiff = static_cast<int>(8 * i) + bit;
  // Without a difference firstDiff is still -1 and the test stops here, before start is used as an
  // index. The bound also puts start beyond bit 40, that is past the first five bytes, where a
  // four-byte start code and the NAL header lie.
  ASSERT_GT(firstDiff, 6 + 40);
  const int start = firstDiff - 6;
  // The field need not begin on a byte boundary, so it is written bit by bit and may span two
  // bytes. For k = 3 and k = 7 the bit of 17 is 1 and is set; the other six are cleared. The
  // length does not change, so the fields after it keep their positions.
  for (int k = 0; k < 8; ++k) {  // write 17 = 00010001
    const int bit = start + k;
    const char mask = static_cast<char>(0x80 >> (bit % 8));
    bytesA[bit / 8] =
        static_cast<char>((17 >> (7 - k)) & 1 ? bytesA[bit / 8] | mask : bytesA[bit / 8] & ~mask);
  }
  // The temporary stream is closed at the end of this statement, so the patched bytes are in the
  // file before the session opens it.
  std::ofstream(a, std::ios::binary | std::ios::trunc) << bytesA;
  AnalysisSession session;
  ASSERT_NE(session.Open(a, 0, "/dev/null"), 0);
  // Shows that the patch hit aspect_ratio_idc before the text is judged; a wrong offset would fail
  // here.
  ASSERT_EQ(EngineGetPictureSps(&session).vui.aspect_ratio_idc, 17);
  EXPECT_NE(StreamSummaryText(&session, InfoViewState{}).find("Aspect Ratio\t\t: Reserved\r\n"),
            std::string::npos);
}

TEST(SummaryText, ToolListStartsALineEveryFourNames) {
  // Seven tools: two indented lines, the first with four names.
  EXPECT_EQ(ToolListText(0x7F),
            "\r\n    I Slices, P Slices, B Slices, SI Slices, "
            "\r\n    SP Slices, 1/4 Pixel MC, Multiple Ref. Frames, ");
  // An empty mask gives no text at all, not even the line break that starts a list.
  EXPECT_EQ(ToolListText(0), "");
  // Bits without a name give empty names.
  EXPECT_EQ(ToolListText(1u << 31 | 1u << 21), "\r\n    Monochrome, , ");
}

// Checked against the optional "Picture statistics" layout: bits and bytes, the address of the
// first slice NAL unit, 64 * 64 * 12 / 1400 = 35, Mean QP = qpSum / (6 * macroblocks).
TEST(SummaryText, PictureStatistics) {
  FixtureSession f("baseline_nodeblock.264");
  ASSERT_TRUE(f.StepTo(2));
  const PictureStats st = EngineGetPictureStats(&f.session, 0);
  char meanQp[32];
  // The mean is computed from the engine's own sum, for the 16 macroblocks of a 64x64 picture, and
  // formatted with three decimals like the text.
  std::snprintf(meanQp, sizeof meanQp, "%.3f", st.qpSum / (6.0 * 16));
  EXPECT_EQ(PictureStatisticsText(&f.session, InfoViewState{}),
            "---------------------- Picture statistics ----------------------\r\n"
            "Picture Bits(*1)\t\t: 1400(175 bytes)\r\n"
            "Picture Address(*2)\t\t: 0X6AD\r\n"
            "Encoding Rate\t\t: 1/35\r\n"
            "mb total bits\t\t: 1315\r\n"
            "mb bits/total_bits\t\t: 0.939\r\n"
            "Average Bits/MB\t\t: 82.188\r\n"
            "Mean QP\t\t\t: " +
                std::string(meanQp) +
                "\r\n"
                "\r\n------------------------ MB statistics -------------------------\r\n"
                "     mb type             \t\t: Count\tTotal Bits\tBits/MB\r\n"
                "    *P-MBs\t\t\t: 16   \t1315  \t82.19\r\n"
                "        +(0)P_L0_16x16       \t: 4    \t341   \t85.25\r\n"
                "        +(1)P_L0_L0_16x8     \t: 3    \t200   \t66.67\r\n"
                "        +(2)P_L0_L0_8x16     \t: 3    \t502   \t167.33\r\n"
                "        +(4)P_8x8ref0        \t: 3    \t266   \t88.67\r\n"
                "        +(5)P_Skip           \t: 3    \t6     \t2.00\r\n"
                "\r\n"
                "*1: Picture Bits are pure picture nal size without counting SPS/PPS/SEI/AUD.\r\n"
                "*2: Picture Address are the starting address for the first slice NAL.\r\n");
}

TEST(SummaryText, StatisticsNotAvailableWithoutPicture) {
  FixtureSession f("baseline_nodeblock.264");
  // No StepTo has been made, so there is no current picture to describe.
  EXPECT_EQ(PictureStatisticsText(&f.session, InfoViewState{}), "Info not available\r\n");
}

TEST(SummaryText, CommandPrintsTheTextsOfAPicture) {
  int status = -1;
  const std::string out =
      RunCli("summary " + FixturePath("baseline_nodeblock.264") + " --picture 2", &status);
  EXPECT_EQ(status, 0);
  // rfind with position 0 matches only at the start of the output, so nothing may come before the
  // heading.
  EXPECT_EQ(out.rfind("[Picture]\r\nPicture No\t\t: 2\r\n", 0), 0u);
  EXPECT_NE(out.find("\r\n\r\n[Stream]\r\nStream Type\t\t: Baseline Profile @ Level 10\r\n"),
            std::string::npos);
  // The stream's tools are those of pictures 1 and 2.
  EXPECT_NE(out.find("Tools found in this stream untill now: \r\n    I Slices, P Slices, Intra "
                     "Prediction, CAVLC, "),
            std::string::npos);
  const std::string json =
      RunCli("summary " + FixturePath("baseline_nodeblock.264") + " --json", &status);
  EXPECT_EQ(status, 0);
  // Without --picture the JSON form has one line for each of the three pictures.
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 3);
  EXPECT_NE(
      json.find(
          "{\"picture\":2,\"poc\":2,\"decodingNumber\":2,\"pictureType\":\"Frame\",\"slices\":2,"
          "\"width\":64,\"height\":64,"),
      std::string::npos);
  // The stream ends at picture 3, so asking for picture 4 gives status 2.
  RunCli("summary " + FixturePath("baseline_nodeblock.264") + " --picture 4 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace kelo
