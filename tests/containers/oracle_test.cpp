// Streams of several kinds (4:2:0, 4:2:2, 4:4:4, MBAFF) made with x264, put into every
// container ffmpeg writes, and extracted by the readers: the units are those of the original
// stream, and those ffmpeg extracts itself. Skipped where ffmpeg or x264 is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "containers/container_helpers.h"
#include "tests/support/external_tools.h"

namespace kelo::test {
namespace {

// Makes a short test pattern with ffmpeg, encodes it with x264 and checks that putting the stream
// into a container and extracting it again leaves its NAL units as they were. A row of this struct
// gives the chroma format in both tools' spellings and the encoder options, and its name also
// serves as scratch file base and test suffix. The extracted units are compared with the encoder's
// own file and with what ffmpeg pulls from the same container, both sides filtered by Comparable.
struct OracleStream {
  const char* name;
  const char* pixelFormat;  // ffmpeg's name
  const char* inputCsp;     // x264's name
  const char* x264Options;
};

// The units to compare: repeated parameter sets and access unit delimiters left out.
std::vector<Bytes> Comparable(const Bytes& annexb) {
  std::vector<Bytes> units = WithoutRepeatedParameterSets(NalUnits(annexb));
  // The low five bits of the first byte are nal_unit_type, and 9 is an access unit delimiter,
  // which a muxer may add or drop. The empty test comes first because u[0] needs a byte.
  std::erase_if(units, [](const Bytes& u) { return u.empty() || (u[0] & 0x1F) == 9; });
  return units;
}

class OracleTest : public ::testing::TestWithParam<OracleStream> {};

TEST_P(OracleTest, EveryContainerGivesTheUnitsOfTheStream) {
  KELO_REQUIRE_TOOLS("ffmpeg", "x264");
  const OracleStream& s = GetParam();
  const std::string dir = ScratchDir();
  const std::string base = dir + "/" + s.name;
  const std::string quiet = " </dev/null >/dev/null 2>&1";
  ASSERT_TRUE(RunTool(
      "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x64:rate=25 -frames:v 8 -pix_fmt " +
      std::string(s.pixelFormat) + " -f rawvideo -y '" + base + ".yuv'" + quiet));
  ASSERT_TRUE(
      RunTool("x264 --threads 1 --quiet --no-progress --input-res 64x64 --fps 25 --input-csp " +
              std::string(s.inputCsp) + " " + s.x264Options + " -o '" + base + ".264' '" + base +
              ".yuv'" + quiet));
  const std::vector<Bytes> original = Comparable(ReadFileBytes(base + ".264"));
  ASSERT_FALSE(original.empty());
  // The MP4 is made ahead of the loop because the ts, flv and mkv files are remuxed from it; 3gp
  // is written from the raw stream instead.
  ASSERT_TRUE(RunTool("ffmpeg -nostdin -v error -i '" + base + ".264' -c copy -y '" + base +
                      ".mp4'" + quiet));

  const std::pair<const char*, ContainerKind> containers[] = {
      {"mp4", ContainerKind::kMp4},
      {"3gp", ContainerKind::kMp4},
      {"ts", ContainerKind::kTransportStream},
      {"flv", ContainerKind::kFlv},
      {"mkv", ContainerKind::kMatroska}};
  for (auto [extension, kind] : containers) {
    const std::string file = base + "." + extension;
    const std::string source = std::string(extension) == "3gp" ? base + ".264" : base + ".mp4";
    if (std::string(extension) != "mp4" && !RunTool("ffmpeg -nostdin -v error -i '" + source +
                                                    "' -c copy -y '" + file + "'" + quiet)) {
      // A container that cannot be written fails the test, but the loop goes on so that the others
      // are still checked.
      ADD_FAILURE() << "ffmpeg could not write " << file;
      continue;
    }
    const std::string reference = file + ".ffmpeg.264";
    // The h264_mp4toannexb filter turns length-prefixed samples into units with start codes, the
    // form that Comparable splits.
    ASSERT_TRUE(RunTool("ffmpeg -nostdin -v error -i '" + file +
                        "' -c:v copy -bsf:v h264_mp4toannexb -f h264 -y '" + reference + "'" +
                        quiet));
    Conversion c = ConvertInMemory(ReadFileBytes(file), kind);
    std::vector<Bytes> extracted = Comparable(c.annexb);
    EXPECT_EQ(FirstDifference(extracted, original), "") << file;
    EXPECT_EQ(FirstDifference(extracted, Comparable(ReadFileBytes(reference))), "") << file;
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, OracleTest,
    ::testing::Values(
        OracleStream{"plain", "yuv420p", "i420", "--bframes 2 --keyint 4"},
        OracleStream{"high422", "yuv422p", "i422", "--profile high422 --output-csp i422"},
        OracleStream{"high444", "yuv444p", "i444", "--profile high444 --output-csp i444"},
        OracleStream{"mbaff", "yuv420p", "i420", "--tff"},
        OracleStream{"cavlc_slices", "yuv420p", "i420", "--no-cabac --slices 3"}),
    [](const ::testing::TestParamInfo<OracleStream>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace kelo::test
