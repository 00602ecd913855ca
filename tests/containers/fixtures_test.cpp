// The ffmpeg-made containers of one small stream (tests/data/containers/plain.*, from
// plain.264: 96x64, 12 frames, High profile, x264 --keyint 6 --bframes 2).
#include <gtest/gtest.h>

#include <algorithm>

#include "containers/container_helpers.h"

namespace kelo::test {
namespace {

// Converts five container files that hold the same small video and checks the two results against
// known values: the extracted Annex B stream and the text describing the container's structure.
// Each Fixture pairs a file and its container kind with the structure text to look for. The
// parameterized tests run once per Fixture, convert the file afresh and share no state. The
// separate tests further down pin what a single container shows, such as the PES text of the
// transport stream or the media information of the MP4.
struct Fixture {
  const char* file;
  ContainerKind kind;
  std::vector<const char*> structureLines;  // lines the structure file must hold
};

class FixtureTest : public ::testing::TestWithParam<Fixture> {};

std::string FixtureName(const ::testing::TestParamInfo<Fixture>& info) {
  std::string name = info.param.file;
  // gtest accepts only letters, digits and underscores in the name of a parameterized test, so
  // "plain.mp4" becomes "plain_mp4".
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

// Every unit of the original stream comes out, in order; the container may add parameter
// sets (from avcC / Codec Private / the sequence header) and, for TS, access unit delimiters.
TEST_P(FixtureTest, ExtractsTheUnitsOfTheOriginalStream) {
  const Fixture& f = GetParam();
  Conversion c = Convert(DataPath(f.file), f.kind);
  ASSERT_TRUE(c.ok);
  // Both sides pass through the same filter, so a container that repeats its parameter sets can
  // still compare equal to the plain stream.
  std::vector<Bytes> original =
      WithoutRepeatedParameterSets(NalUnits(ReadFileBytes(DataPath("plain.264"))));
  std::vector<Bytes> extracted = WithoutRepeatedParameterSets(NalUnits(c.annexb));
  if (f.kind == ContainerKind::kTransportStream) {
    // The low five bits of a unit's first byte are its type, and 9 is the access unit delimiter.
    // The original is not filtered this way, so a delimiter left in would show up as a difference.
    std::erase_if(extracted, [](const Bytes& u) { return (u[0] & 0x1F) == 9; });
  }
  // ASSERT stops the test here, because the next check indexes the first unit.
  ASSERT_FALSE(extracted.empty());
  EXPECT_EQ(extracted[0][0] & 0x1F, 7) << "the output starts with an SPS";
  EXPECT_EQ(FirstDifference(extracted, original), "");
  // The output must open with 00 00 00 01. With a 3-byte start code the 1 would stand at index 2,
  // and index 3 would hold the unit's header byte.
  EXPECT_EQ(c.annexb[0], 0);
  EXPECT_EQ(c.annexb[3], 1) << "4-byte start codes";
}

// The expected numbers agree across containers, which helps when one has to change. The first
// frame has 2057 bytes in MP4 and Matroska but 2062 in FLV, where five bytes of video header
// precede it. The MP4 media duration 576000 / 1200000 is 0.48 s, as is the Matroska duration of
// 480 at a scale of 1000000 ns.
TEST_P(FixtureTest, StructureFileHoldsTheFieldsFfprobeReports) {
  const Fixture& f = GetParam();
  Conversion c = Convert(DataPath(f.file), f.kind);
  for (const char* line : f.structureLines) {
    // Entries are matched as substrings with their tabs, so an entry of several lines also proves
    // that those lines follow each other directly. EXPECT lets one run list all missing entries.
    EXPECT_NE(c.structure.find(line), std::string::npos) << "missing: " << line;
  }
}

// Values: ffprobe -show_streams -show_packets, mkvinfo -v and a byte-level read of the files.
INSTANTIATE_TEST_SUITE_P(
    Containers, FixtureTest,
    ::testing::Values(
        Fixture{
            "plain.mp4",
            ContainerKind::kMp4,
            {"ftyp\n\tsize = 32\n\ttype = ftyp\n\tmajor_brand = isom\n\tminor_version = 512\n",
             "mdat\n\tsize = 6188\n", "\t\ttimescale = 1000\n\t\tduration = 400\n",
             "\t\t\ttrack_ID = 1\n", "\t\t\twidth = 96\n\t\t\theight = 64\n",
             "\t\t\t\ttimescale = 1200000\n\t\t\t\tduration = 576000\n\t\t\t\tlanguage = und\n",
             "\t\t\t\thandler_type = vide\n\t\t\t\tname = VideoHandler\n", "\t\t\t\t\t\tavc1\n",
             "\t\t\t\t\t\t\tdata_reference_index = 1\n"
             "\t\t\t\t\t\t\twidth = 96\n\t\t\t\t\t\t\theight = 64\n"
             "\t\t\t\t\t\t\thorizresolution = 0x480000\n",
             "\t\t\t\t\t\t\t\tAVCProfileIndication = 100\n",
             "\t\t\t\t\t\t\t\tAVCLevelIndication = 10\n\t\t\t\t\t\t\t\tlengthSizeMinusOne = 3\n",
             "\t\t\t\t\t\t\t\tpictureParameterSetNALUnit = 68 eb e3 cb 22 c0 \n",
             "\t\t\t\t\t\tsample_size = 0\n\t\t\t\t\t\tsample_count = 12\n"
             "\t\t\t\t\t\tentry_size = 2057\n\t\t\t\t\t\tentry_size = 364\n",
             "first_chunk = 1, samples_per_chunk = 12, sample_description_index = 1\n",
             "\t\t\t\t\t\tentry_count = 1\n\t\t\t\t\t\tchunkOffset = 48\n",
             "\t\t\t\t\t\tsample_number = 1\n\t\t\t\t\t\tsample_number = 7\n"}},
        Fixture{"plain.3gp", ContainerKind::kMp4, {"\tmajor_brand = 3gp", "\t\t\t\t\t\tavc1\n"}},
        Fixture{"plain.ts",
                ContainerKind::kTransportStream,
                {"transport_packet(pos=0x00000234)\n\tsync_byte = 0x47\n"
                 "\ttransport_error_indicator = 0\n\tpayload_unit_start_indicator = 1\n"
                 "\ttransport_priority = 0\n\tPID = 256(Video)\n",
                 "\tPID = 0(PAT)\n", "\tPID = 4096\n", "\t\tadaptation_field_length = 7\n",
                 "\t\tPCR_flag = 1\n", "\t\tprogram_clock_reference_base = 63000\n",
                 "\tdata_byte  /*176 bytes*/\n"}},
        Fixture{"plain.flv",
                ContainerKind::kFlv,
                {"tag 0\n\tPreviousTagSize = 0\n\tTagType = 18\n\tDataSize = 263\n",
                 "tag 1\n\tPreviousTagSize = 274\n\tTagType = 9\n\tDataSize = 49\n",
                 "\t\tFrameType = 1\n\t\tCodecIC = 7\n\t\tAVCVIDEOPACKET\n"
                 "\t\t\tAVCPacketType = 0\n\t\t\t\tseqence header\n",
                 "\tDataSize = 2062\n\tTimestamp = 0\n", "\tTimestamp = 40\n",
                 "\t\t\tAVCPacketType = 1\n\t\t\t\tNALU\n"}},
        Fixture{"plain.mkv",
                ContainerKind::kMatroska,
                {"EBML\n\tHeader\n\t\tEBML Version = 1\n", "\t\tDoc Type = matroska\n",
                 "Segment\n\tSegment SeekHead\n", "\t\tTime Code Scale = 1000000\n",
                 "\t\tDuration = 480.000000\n", "\t\t\tTrack Number = 1\n",
                 "\t\t\tCodec ID = V_MPEG4/ISO/AVC\n", "\t\t\t\tPixel Width = 96\n",
                 "\t\t\t\tPixel Height = 64\n", "\t\t\tCodec Private(parsed 44 bytes)\n",
                 "\t\t\tTrackNumber = 1\n\t\t\tTime Code = 0\n\t\t\tFlags = 0x80\n"
                 "\t\t\tData(2057 bytes)\n",
                 "\t\t\tTime Code = 40\n\t\t\tFlags = 0x00\n\t\t\tData(364 bytes)\n"}}),
    FixtureName);

// The transport stream carries Annex B already: the output is what ffmpeg extracts, byte for byte.
TEST(TransportStreamFixture, OutputEqualsFfmpegExtraction) {
  Conversion c = Convert(DataPath("plain.ts"), ContainerKind::kTransportStream);
  // The raw bytes are compared, so delimiters, repeated parameter sets and start code lengths
  // count here, unlike in the parameterized test.
  EXPECT_EQ(c.annexb, ReadFileBytes(DataPath("plain_ts_ffmpeg.264")));
}

// ffprobe: the first video packet has pts 126000 and 2061 bytes.
TEST(TransportStreamFixture, PesFileDescribesEveryPesHeader) {
  Conversion c = Convert(DataPath("plain.ts"), ContainerKind::kTransportStream);
  // A reverse search from position 0 can match at index 0 alone, so this means "the text starts
  // with".
  EXPECT_EQ(c.pes.rfind("PES_packet(PID=256)\n\tpacket_start_code_prefix = 0x001\n"
                        "\tstream_id = 224\n\tPES_packet_length = 0\n\t'10'\n",
                        0),
            0u);
  // The search text runs on into the next packet's heading, which proves that nothing is written
  // between the two descriptions.
  EXPECT_NE(c.pes.find("\tPES_header_data_length = 5\n\tPTS = 126000\n"
                       "\tPES_packet_data_byte(2061bytes)\nPES_packet(PID=256)\n"),
            std::string::npos);
  size_t headers = 0;
  // The step past each match start keeps the search from finding the same heading again. The 12
  // headings correspond to the 12 frames, one PES packet each.
  for (size_t at = 0; (at = c.pes.find("PES_packet(PID=", at)) != std::string::npos; ++at)
    ++headers;
  EXPECT_EQ(headers, 12u);
}

TEST(Mp4Fixture, MediaInformationGoesToTheInfoText) {
  Conversion c = Convert(DataPath("plain.mp4"), ContainerKind::kMp4);
  EXPECT_NE(c.info.find("Num of tracks: 1\nGeneral Info\n\tCodec ID: isom\n"), std::string::npos);
  EXPECT_NE(c.info.find("\tprofile = High@L10\n\tprofile compatiblity = 0\n"), std::string::npos);
  // The track summary belongs to the info text and must not leak into the structure text.
  EXPECT_EQ(c.structure.find("Num of tracks"), std::string::npos);
}

}  // namespace
}  // namespace kelo::test
