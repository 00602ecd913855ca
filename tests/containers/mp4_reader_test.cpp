// Hand-made MP4 files for the layouts and faults the reader must handle.
#include <gtest/gtest.h>

#include "containers/container_helpers.h"

namespace kelo::test {
namespace {

// Generates small MP4 files in many layouts and checks that the reader finds the same units in all
// of them and reports the boxes properly. An Mp4Spec selects the layout; MakeMp4 turns units into
// length-prefixed samples, places them in mdat and has Trak write the tables that point at them.
// ExpectedUnits derives the wanted output from the same spec and units, so the two stay in step.
// Fault tests build a sound file first and then patch single fields in its bytes.
struct Mp4Spec {
  const char* name;
  // Bytes in front of each unit in a sample. The avcC stores this minus one, and the reader has to
  // take it from there.
  int lengthSize = 4;
  bool moovFirst = true;
  bool co64 = false;
  bool largeMdat = false;  // mdat with a 64-bit size (size field 1)
  bool mdatToEnd = false;  // mdat with size 0, the last box
  // Puts one size in the stsz for all samples, taken from the first, so it needs samples of equal
  // length such as kEqualSamples.
  bool constantSize = false;
  bool handlerAfterMinf = false;  // the walk must look ahead for the handler
  bool version1 = false;          // mvhd and mdhd with 64-bit times
  // Must not be 0, since MakeMp4 divides by it. The last chunk may be shorter: 3 gives chunks of
  // three samples and one.
  int samplesPerChunk = 4;        // 4 samples in all
  // Two SPS by default, so a reader that stops after the first one is caught.
  std::vector<Bytes> sps = {kSps, kSps2};
  std::vector<Bytes> pps = {kPps};
};

// Samples of different sizes, some with two units. With 4-byte lengths they take 12, 18, 9 and 21
// bytes, so a wrong size or offset shifts what is read after it.
const std::vector<std::vector<Bytes>> kSamples = {
    {kIdr}, {kSlice, kSlice}, {kSlice}, {kSlice, kIdr}};
const std::vector<std::vector<Bytes>> kEqualSamples = {{kSlice}, {kSlice}, {kSlice}, {kSlice}};

// Puts the version and flags word of a full box in front of the body. The version is the top byte,
// so version 1 gives 0x01000000, and the flags are always 0.
Bytes Full(const Bytes& body, int version = 0) {
  return ByteWriter().U32(static_cast<uint32_t>(version) << 24).Raw(body).bytes;
}

Bytes Matrix() {
  return ByteWriter()
      .U32(0x10000)
      .U32(0)
      .U32(0)
      .U32(0)
      .U32(0x10000)
      .U32(0)
      .U32(0)
      .U32(0)
      .U32(0x40000000)
      .bytes;
}

Bytes Mvhd(bool version1 = false) {
  ByteWriter times;
  if (version1) {
    // Version 1 widens the times and the duration to 64 bits but leaves the timescale at 32. The
    // values are multiples of 2^32, so a reader that kept just the low 32 bits would report 0.
    times.U64(0x100000000ull).U64(0x200000000ull).U32(1000).U64(0x300000000ull);
  } else {
    // 160 units at a timescale of 1000 are 160 ms, the same length as the media duration in Mdhd.
    times.U32(0).U32(0).U32(1000).U32(160);
  }
  return Box("mvhd", Full(times.U32(0x10000)
                              .U16(0x100)
                              .Raw(Bytes(10, 0))
                              .Raw(Matrix())
                              .Raw(Bytes(24, 0))
                              .U32(2)
                              .bytes,
                          version1 ? 1 : 0));
}

// Track header of version 0 with flags 3. The width and height at the end are 16.16 fixed point,
// so 32 << 16 has to be reported as 32.
Bytes Tkhd(int trackId) {
  return Box("tkhd", ByteWriter()
                         .U32(3)
                         .U32(0)
                         .U32(0)
                         .U32(static_cast<uint32_t>(trackId))
                         .U32(0)
                         .U32(160)
                         .Raw(Bytes(8, 0))
                         .U16(0)
                         .U16(0)
                         .U16(0)
                         .U16(0)
                         .Raw(Matrix())
                         .U32(32 << 16)
                         .U32(16 << 16)
                         .bytes);
}

Bytes Mdhd(bool version1 = false) {
  ByteWriter times;
  if (version1) {
    // The duration does not fit in 32 bits: 0x123456789 is 4886718345, which at 90000 per second
    // is 54296 whole seconds.
    times.U64(1).U64(2).U32(90000).U64(0x123456789ull);
  } else {
    // 14400 / 90000 is 0.16 s, or four samples of 3600 as the stts says.
    times.U32(0).U32(0).U32(90000).U32(14400);
  }
  // 0x55C4 packs the language "und" as three 5-bit letters, each stored as its code minus 0x60:
  // 21, 14 and 4.
  return Box("mdhd", Full(times.U16(0x55C4).U16(0).bytes, version1 ? 1 : 0));
}

// The type has to be exactly four characters, because the fields behind it have no other way to
// stay in place. The name ends with a zero byte.
Bytes Hdlr(const std::string& type) {
  return Box("hdlr",
             Full(ByteWriter().U32(0).Text(type).Raw(Bytes(12, 0)).Text("Handler").U8(0).bytes));
}

Bytes Avc1(const Mp4Spec& s) {
  ByteWriter entry;
  // The fixed part of a visual sample entry has to come to 78 bytes before the avcC box, 36 on
  // this line and 42 on the next. A reader finds the child box by that distance, so a field cannot
  // be dropped or resized.
  entry.Raw(Bytes(6, 0)).U16(1).Raw(Bytes(16, 0)).U16(32).U16(16).U32(0x480000).U32(0x480000);
  entry.U32(0).U16(1).Raw(Bytes(32, 0)).U16(24).U16(0xFFFF);
  entry.Raw(Box("avcC", AvcConfigRecord(s.lengthSize - 1, s.sps, s.pps)));
  return Box("avc1", entry.bytes);
}

// Builds a track whose sample entry is avc1 whatever the handler says, so the handler type alone
// marks a track as video or audio. The caller passes one offset per chunk, counted from the start
// of the file. The track ID is always 1.
Bytes Trak(const Mp4Spec& s, const std::string& handler, const std::vector<Bytes>& samples,
           const std::vector<uint64_t>& chunkOffsets) {
  ByteWriter stsz;
  stsz.U32(0)
      .U32(s.constantSize ? static_cast<uint32_t>(samples[0].size()) : 0)
      .U32(static_cast<uint32_t>(samples.size()));
  for (const Bytes& sample : samples) {
    if (!s.constantSize) stsz.U32(static_cast<uint32_t>(sample.size()));
  }
  Bytes stsc =
      ByteWriter().U32(0).U32(1).U32(1).U32(static_cast<uint32_t>(s.samplesPerChunk)).U32(1).bytes;
  ByteWriter offsets;
  offsets.U32(0).U32(static_cast<uint32_t>(chunkOffsets.size()));
  // co64 stores 8-byte offsets and stco 4-byte ones. The box name chosen below has to follow the
  // same flag.
  for (uint64_t o : chunkOffsets) s.co64 ? offsets.U64(o) : offsets.U32(static_cast<uint32_t>(o));
  Bytes stbl = Box("stbl", Concat({Box("stsd", Concat({Full(ByteWriter().U32(1).bytes), Avc1(s)})),
                                   Box("stts", Full(ByteWriter().U32(1).U32(4).U32(3600).bytes)),
                                   Box("stsc", stsc), Box("stsz", stsz.bytes),
                                   Box(s.co64 ? "co64" : "stco", offsets.bytes)}));
  Bytes minf = Box(
      "minf", Concat({Box("vmhd", Full(ByteWriter().U16(0).U16(0).U16(0).U16(0).bytes)), stbl}));
  // With the handler last, a reader that walks the boxes in order meets the sample descriptions
  // before it knows the track's type.
  Bytes mdia = s.handlerAfterMinf ? Concat({Mdhd(s.version1), minf, Hdlr(handler)})
                                  : Concat({Mdhd(s.version1), Hdlr(handler), minf});
  return Box("trak", Concat({Tkhd(1), Box("mdia", mdia)}));
}

// ftyp, moov and mdat (in the order asked) holding kSamples-like samples in chunks of
// samplesPerChunk, with 7 unused bytes between chunks.
Bytes MakeMp4(const Mp4Spec& s, const std::vector<std::vector<Bytes>>& units) {
  std::vector<Bytes> samples;
  for (const auto& u : units) samples.push_back(LengthPrefixed(s.lengthSize, u));
  Bytes ftyp = Box("ftyp", ByteWriter().Text("isom").U32(512).Text("isomavc1").bytes);
  Bytes mdatBody;
  std::vector<uint64_t> relative;
  for (size_t i = 0; i < samples.size(); ++i) {
    // Each chunk starts with seven filler bytes, the first one included, so reading mdat from its
    // beginning or running on past a chunk gives wrong bytes. The recorded offset lies behind the
    // filler: with three samples per chunk the offsets are 7 and 7 + 39 + 7 = 53.
    if (i % s.samplesPerChunk == 0) {
      mdatBody.insert(mdatBody.end(), 7, 0xEE);
      relative.push_back(mdatBody.size());
    }
    mdatBody.insert(mdatBody.end(), samples[i].begin(), samples[i].end());
  }
  // A size field of 1 means that the real size follows the type as 64 bits, which makes the header
  // 16 bytes instead of 8. A size of 0 means that the box runs to the end of the file, so
  // mdatToEnd must go with moovFirst.
  Bytes mdatHeader =
      s.largeMdat ? ByteWriter().U32(1).Text("mdat").U64(mdatBody.size() + 16).bytes
      : s.mdatToEnd
          ? ByteWriter().U32(0).Text("mdat").bytes
          : ByteWriter().U32(static_cast<uint32_t>(mdatBody.size() + 8)).Text("mdat").bytes;
  // Offsets recorded within mdat become file offsets by adding base, the position where the mdat
  // content starts.
  auto moov = [&](uint64_t base) {
    std::vector<uint64_t> offsets;
    for (uint64_t r : relative) offsets.push_back(base + r);
    return Box("moov", Concat({Mvhd(s.version1), Trak(s, "vide", samples, offsets)}));
  };
  if (!s.moovFirst) {
    return Concat({ftyp, mdatHeader, mdatBody, moov(ftyp.size() + mdatHeader.size())});
  }
  // When moov comes first, its own length is part of the offsets it stores. It is built once with
  // base 0 just to measure it. The second build has the same size, because the width of an offset
  // does not depend on its value.
  size_t moovSize = moov(0).size();
  return Concat({ftyp, moov(ftyp.size() + moovSize + mdatHeader.size()), mdatHeader, mdatBody});
}

// Lists the units in the order the reader should write them: all SPS, all PPS, then the samples in
// file order. Filler bytes and length prefixes do not appear.
std::vector<Bytes> ExpectedUnits(const Mp4Spec& s, const std::vector<std::vector<Bytes>>& units) {
  std::vector<Bytes> all = s.sps;
  all.insert(all.end(), s.pps.begin(), s.pps.end());
  for (const auto& u : units) all.insert(all.end(), u.begin(), u.end());
  return all;
}

class Mp4LayoutTest : public ::testing::TestWithParam<Mp4Spec> {};

// Every SPS and PPS of the avcC, in order, then every sample, whatever the layout.
TEST_P(Mp4LayoutTest, ExtractsParameterSetsAndEverySample) {
  const Mp4Spec& s = GetParam();
  // The single stsz size fits samples of one length, so the constant-size layout takes the
  // matching set.
  const auto& units = s.constantSize ? kEqualSamples : kSamples;
  Conversion c = ConvertBytes(MakeMp4(s, units), ContainerKind::kMp4);
  EXPECT_EQ(c.annexb, AnnexB(ExpectedUnits(s, units)));
}

// Starts from the default layout and applies one change to it. The parameter is a plain function
// pointer, so the lambdas passed in cannot capture anything.
Mp4Spec Layout(const char* name, void (*change)(Mp4Spec&)) {
  Mp4Spec s;
  s.name = name;
  change(s);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Mp4LayoutTest,
    ::testing::Values(Layout("MoovFirst", [](Mp4Spec&) {}),
                      Layout("MoovAfterMdat", [](Mp4Spec& s) { s.moovFirst = false; }),
                      Layout("TwoByteLengths", [](Mp4Spec& s) { s.lengthSize = 2; }),
                      Layout("OneByteLengths", [](Mp4Spec& s) { s.lengthSize = 1; }),
                      Layout("ChunksOfOneSample", [](Mp4Spec& s) { s.samplesPerChunk = 1; }),
                      Layout("ChunksOfThreeSamples", [](Mp4Spec& s) { s.samplesPerChunk = 3; }),
                      Layout("Co64",
                             [](Mp4Spec& s) {
                               s.co64 = true;
                               // Two samples per chunk make two chunks, so the second 8-byte entry
                               // is read as well as the first.
                               s.samplesPerChunk = 2;
                             }),
                      Layout("LargeMdatSize",
                             [](Mp4Spec& s) {
                               s.largeMdat = true;
                               // With moov behind mdat, the reader reaches it only by skipping
                               // over mdat with the 64-bit size.
                               s.moovFirst = false;
                             }),
                      Layout("MdatToEndOfFile", [](Mp4Spec& s) { s.mdatToEnd = true; }),
                      Layout("ConstantSampleSize", [](Mp4Spec& s) { s.constantSize = true; })),
    [](const ::testing::TestParamInfo<Mp4Spec>& info) { return std::string(info.param.name); });

TEST(Mp4Reader, StructureFileListsTheBoxesWithTheirFields) {
  Mp4Spec s;
  s.co64 = true;
  // The expected co64 size of 24 is 8 header bytes, 4 for version and flags, 4 for the count and
  // one 8-byte offset, since the four samples share a chunk.
  Conversion c = ConvertBytes(MakeMp4(s, kSamples), ContainerKind::kMp4);
  for (const char* line :
       {"ftyp\n\tsize = 24\n\ttype = ftyp\n\tmajor_brand = isom\n\tminor_version = 512\n", "moov\n",
        "\tmvhd\n\t\tsize = 108\n\t\ttype = mvhd\n\t\tversion = 0\n",
        "\t\trate = 10000\n\t\tvolume = 100\n"
        "\t\tmatrix = 10000, 0, 0, 0, 10000, 0, 0, 0, 40000000, \n\t\tnext_track_ID = 2\n",
        "\t\t\ttrack_ID = 1\n\t\t\tduration = 160\n", "\t\t\twidth = 32\n\t\t\theight = 16\n",
        "\t\t\t\ttimescale = 90000\n\t\t\t\tduration = 14400\n\t\t\t\tlanguage = und\n",
        "\t\t\t\thandler_type = vide\n\t\t\t\tname = Handler\n",
        "\t\t\t\t\tgraphicsmode = 0\n\t\t\t\t\topcolor = 0, 0, 0, \n", "\t\t\t\t\t\tavc1\n",
        "\t\t\t\t\t\t\tcompressorname = \n\t\t\t\t\t\t\tdepth = 24\n",
        "\t\t\t\t\t\t\t\tlengthSizeMinusOne = 3\n\t\t\t\t\t\t\t\tnumOfSequenceParameterSets = 2\n"
        "\t\t\t\t\t\t\t\tsequenceParameterSetLength = 10\n"
        "\t\t\t\t\t\t\t\tsequenceParameterSetNALUnit = 67 42 c0 1e d9 0 a0 47 fe c8 \n",
        "\t\t\t\t\t\tsample_count = 4\n\t\t\t\t\t\tsample_delta = 3600\n",
        "first_chunk = 1, samples_per_chunk = 4, sample_description_index = 1\n",
        "\t\t\t\t\t\tsample_size = 0\n\t\t\t\t\t\tsample_count = 4\n\t\t\t\t\t\tentry_size = 12\n",
        "\t\t\t\t\tco64\n\t\t\t\t\t\tsize = 24\n\t\t\t\t\t\ttype = co64\n"
        "\t\t\t\t\t\tentry_count = 1\n\t\t\t\t\t\tchunkOffset = "}) {
    EXPECT_NE(c.structure.find(line), std::string::npos) << "missing: " << line;
  }
}

TEST(Mp4Reader, HandlerAfterMinfIsFoundForTheSampleDescriptions) {
  Mp4Spec s;
  s.handlerAfterMinf = true;
  Conversion c = ConvertBytes(MakeMp4(s, kSamples), ContainerKind::kMp4);
  EXPECT_NE(c.structure.find("\t\t\t\t\t\t\tdata_reference_index = 1\n"), std::string::npos);
  // Without looking ahead the track would have no known type when the sample description is read.
  // This message would show that it was not taken as video.
  EXPECT_EQ(c.structure.find("soun and hint are not supported"), std::string::npos);
  size_t minf = c.structure.find("\t\t\tminf\n");
  size_t hdlr = c.structure.find("\t\t\thdlr\n");
  EXPECT_LT(minf, hdlr) << "the handler's lines stay where it stands";
  EXPECT_EQ(c.annexb, AnnexB(ExpectedUnits(s, kSamples)));
}

TEST(Mp4Reader, Version1BoxesHave64BitTimes) {
  Mp4Spec s;
  s.version1 = true;
  Conversion c = ConvertBytes(MakeMp4(s, kSamples), ContainerKind::kMp4);
  EXPECT_NE(c.structure.find("\t\tversion = 1\n\t\tflags = 0\n\t\tcreation_time = 4294967296\n"
                             "\t\tmodification_time = 8589934592\n\t\ttimescale = 1000\n"
                             "\t\tduration = 12884901888\n\t\trate = 10000\n"),
            std::string::npos);
  EXPECT_NE(c.structure.find("\t\t\t\tcreation_time = 1\n\t\t\t\tmodification_time = 2\n"
                             "\t\t\t\ttimescale = 90000\n\t\t\t\tduration = 4886718345\n"
                             "\t\t\t\tlanguage = und\n"),
            std::string::npos);
  // The fraction is cut off, not rounded: 4886718345 / 90000 is about 54296.87.
  EXPECT_NE(c.info.find("\tDuration: 54296sec\n"), std::string::npos);
}

TEST(Mp4Reader, ConstantSampleSizeWritesNoEntrySizeLines) {
  Mp4Spec s;
  s.constantSize = true;
  Conversion c = ConvertBytes(MakeMp4(s, kEqualSamples), ContainerKind::kMp4);
  EXPECT_NE(c.structure.find("\tsample_size = 9\n"), std::string::npos);
  // The common size of 9 is printed once; the table stores no entries that could be listed.
  EXPECT_EQ(c.structure.find("entry_size"), std::string::npos);
}

// A box smaller than its header, or running past its parent, ends that level of the walk.
TEST(Mp4Reader, ImpossibleBoxSizesEndTheLevel) {
  Mp4Spec s;
  Bytes file = MakeMp4(s, kSamples);
  // 4 is less than the 8 bytes of a box header, and 0x7FFFFFFF reaches far beyond moov. Each round
  // damages a fresh copy of the file.
  for (uint32_t badSize : {4u, 0x7FFFFFFFu}) {
    // ftyp (24 bytes), then moov whose first child mvhd gets the bad size.
    Bytes damaged = file;
    ByteWriter size;
    size.U32(badSize);
    // Position 32 is the size field of mvhd: 24 bytes of ftyp and 8 bytes of moov header come
    // before it.
    std::copy(size.bytes.begin(), size.bytes.end(), damaged.begin() + 24 + 8);
    Conversion c = ConvertBytes(damaged, ContainerKind::kMp4);
    EXPECT_TRUE(c.ok);
    EXPECT_NE(c.structure.find("moov\n"), std::string::npos);
    EXPECT_EQ(c.structure.find("mvhd"), std::string::npos);
    EXPECT_EQ(c.structure.find("trak"), std::string::npos) << "the moov level ended";
    // The size of moov itself is intact, so the reader can still step over it to mdat.
    EXPECT_NE(c.structure.find("mdat\n"), std::string::npos) << "the file level goes on";
    // The tracks were never reached, so there are not even parameter sets to write, yet the
    // conversion counts as successful.
    EXPECT_TRUE(c.annexb.empty());
    EXPECT_NE(c.info.find("doesn't have either mpeg4 OR H264 video stream"), std::string::npos);
  }
}

TEST(Mp4Reader, StscEntryCountPastTheBoxIsReported) {
  Mp4Spec s;
  Bytes file = MakeMp4(s, kSamples);
  const Bytes stsc = {'s', 't', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 1};
  // The pattern is the box type, the version and flags word and an entry count of 1. Index 11 of
  // the match is therefore the low byte of that count.
  auto at = std::search(file.begin(), file.end(), stsc.begin(), stsc.end());
  ASSERT_NE(at, file.end());
  at[11] = 9;  // nine entries in a box that holds one
  Conversion c = ConvertBytes(file, ContainerKind::kMp4);
  EXPECT_NE(c.info.find("Error while trying to read stsc!\n"), std::string::npos);
  // The avcC comes earlier in stbl than the stsc, so its parameter sets are still written.
  EXPECT_EQ(c.annexb, AnnexB({kSps, kSps2, kPps})) << "no sample without the stsc";
}

TEST(Mp4Reader, AudioOnlyFileGivesEmptyOutput) {
  Mp4Spec s;
  // One sample of four zero bytes at offset 0. The file has no mdat, which does not matter, since
  // a sound track's samples are not extracted.
  Bytes trak = Trak(s, "soun", {Bytes(4, 0)}, {0});
  Bytes file = Concat(
      {Box("ftyp", ByteWriter().Text("M4A ").U32(0).bytes), Box("moov", Concat({Mvhd(), trak}))});
  Conversion c = ConvertBytes(file, ContainerKind::kMp4);
  EXPECT_TRUE(c.annexb.empty());
  EXPECT_NE(c.structure.find("\tsoun and hint are not supported\n"), std::string::npos);
  EXPECT_NE(c.info.find("\nInput stream doesn't have either mpeg4 OR H264 video stream \n"),
            std::string::npos);
}

// Only ten tracks are kept; the walk goes on over the others without running past the table.
TEST(Mp4Reader, MoreThanTenTracksKeepsTheFirstTen) {
  Mp4Spec s;
  Bytes video = MakeMp4(s, kSamples);
  Bytes audio = Trak(s, "soun", {Bytes(4, 0)}, {0});
  // Insert eleven audio tracks after the video track, at the end of moov.
  const Bytes moovType = {'m', 'o', 'o', 'v'};
  auto at = std::search(video.begin(), video.end(), moovType.begin(), moovType.end());
  ASSERT_NE(at, video.end());
  // The box size stands in the four bytes in front of the type.
  size_t moovStart = static_cast<size_t>(at - video.begin()) - 4;
  uint32_t moovSize = (video[moovStart] << 24) | (video[moovStart + 1] << 16) |
                      (video[moovStart + 2] << 8) | video[moovStart + 3];
  Bytes extra;
  for (int i = 0; i < 11; ++i) extra.insert(extra.end(), audio.begin(), audio.end());
  // Cuts the file at the end of moov, which drops mdat. The test is about counting tracks, so the
  // video's sample bytes are not needed.
  Bytes file(video.begin(), video.begin() + static_cast<long>(moovStart + moovSize));
  file.insert(file.end(), extra.begin(), extra.end());
  ByteWriter size;
  // moov has to grow by the added tracks. With the old size they would be read as boxes at file
  // level and not as children of moov.
  size.U32(static_cast<uint32_t>(moovSize + extra.size()));
  std::copy(size.bytes.begin(), size.bytes.end(), file.begin() + static_cast<long>(moovStart));
  Conversion c = ConvertBytes(file, ContainerKind::kMp4);
  // The file holds twelve tracks, one video and eleven audio, and ten are reported.
  EXPECT_NE(c.info.find("Num of tracks: 10\n"), std::string::npos);
  EXPECT_TRUE(c.ok);
}

// Chunk offsets that all point at one sample would read it again and again: tables that
// describe more sample bytes than twice the file are refused with a message naming the boxes,
// and nothing is written.
TEST(Mp4SampleTables, OverlappingSamplesBeyondTheFileSizeAreRefused) {
  for (const int repeats : {2, 3000}) {
    Mp4Spec s;
    // One size for all samples keeps the stsz short, and one sample per chunk gives each sample
    // its own offset. Just 4 bytes of stco are thus enough to describe another 204 bytes of
    // samples.
    s.constantSize = true;
    s.samplesPerChunk = 1;
    // 200 unit bytes and a 4-byte length make 204. Over 3000 repeats that is 612000 bytes, the
    // number in the expected message, while the whole file is only about 13 KB.
    const Bytes sample = LengthPrefixed(4, {Bytes(200, 0x41)});
    const std::vector<Bytes> samples(static_cast<size_t>(repeats), sample);
    Bytes ftyp = Box("ftyp", ByteWriter().Text("isom").U32(512).Text("isomavc1").bytes);
    // Gives all chunks the same offset. As in MakeMp4, a first build with offset 0 measures the
    // box.
    auto moov = [&](uint64_t offset) {
      return Box(
          "moov",
          Concat({Mvhd(false), Trak(s, "vide", samples,
                                    std::vector<uint64_t>(static_cast<size_t>(repeats), offset))}));
    };
    const Bytes mdatHeader =
        ByteWriter().U32(static_cast<uint32_t>(sample.size() + 8)).Text("mdat").bytes;
    const Bytes file =
        Concat({ftyp, moov(ftyp.size() + moov(0).size() + mdatHeader.size()), mdatHeader, sample});
    const Conversion c = ConvertBytes(file, ContainerKind::kMp4);
    if (repeats == 2) {  // a small overlap passes
      // Three parameter sets, two SPS and one PPS, and the same sample twice. Its 408 bytes stay
      // below twice the file size, so overlap alone is no reason to refuse.
      EXPECT_EQ(NalUnits(c.annexb).size(), 3u + 2u);
      continue;
    }
    // Even the parameter sets are missing, so the tables have to be checked before anything is
    // written.
    EXPECT_TRUE(c.annexb.empty());
    EXPECT_NE(c.info.find("sample table (stsz, stco/co64, trun) of track 1 describes 612000 bytes"),
              std::string::npos)
        << c.info;
  }
}

}  // namespace
}  // namespace kelo::test
