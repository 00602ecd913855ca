// Hand-made Matroska files.
#include <gtest/gtest.h>

#include "containers/container_helpers.h"

namespace kelo::test {
namespace {

// Assembles Matroska files from nested elements and checks the extracted stream, the structure
// text and the diagnostics. Element IDs are written with their length marker bits, so each
// constant is the byte sequence found in a file. Track and Block build the pieces, Frame gives the
// block payload, and File joins them with the tracks ahead of the single cluster, so that a track
// is chosen before its blocks arrive. Tests for damage, unknown sizes or a second Segment put the
// outer elements together themselves.
constexpr uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kTracks = 0x1654AE6B,
                   kTrackEntry = 0xAE, kTrackNumber = 0xD7, kCodecId = 0x86, kCodecPrivate = 0x63A2,
                   kCluster = 0x1F43B675, kTimecode = 0xE7, kSimpleBlock = 0xA3, kBlockGroup = 0xA0,
                   kBlock = 0xA1, kVoid = 0xEC;

const Bytes kHeader = Element(kEbml, Concat({UInt(0x4286, 1), Str(0x4282, "matroska")}));
// The 3 stands for 4-byte unit lengths, which is what Frame writes. The two must change together.
const Bytes kPrivate = AvcConfigRecord(3, {kSps}, {kPps});

// Matroska does not fix the order of elements inside a Track Entry, so privateFirst lets a test
// put the Codec Private ahead of the Codec ID. An empty codecPrivate leaves the element out
// altogether instead of writing one of size zero.
Bytes Track(int number, const std::string& codec, const Bytes& codecPrivate,
            bool privateFirst = false) {
  Bytes id = Str(kCodecId, codec);
  Bytes priv = codecPrivate.empty() ? Bytes{} : Element(kCodecPrivate, codecPrivate);
  return Element(kTrackEntry, privateFirst ? Concat({UInt(kTrackNumber, number), priv, id})
                                           : Concat({UInt(kTrackNumber, number), id, priv}));
}

Bytes Block(uint32_t id, int track, int flags, const Bytes& data, int timecode = 0) {
  // The track number is a one-byte EBML number, marker bit 0x80 plus the value, so it has to stay
  // below 127. The 16-bit timecode counts from the cluster's time. With the flags byte, four bytes
  // precede the data, and the reader's "Data(n bytes)" lines leave them out.
  return Element(id, ByteWriter().U8(0x80 | track).U16(timecode).U8(flags).Raw(data).bytes);
}

Bytes Frame(const std::vector<Bytes>& units) {
  return LengthPrefixed(4, units);
}

// Both the Segment and the Cluster get a known size here. The cluster time is 0, so a block's own
// timecode is also its absolute one.
Bytes File(const Bytes& tracks, const Bytes& clusterContent) {
  return Concat(
      {kHeader,
       Element(kSegment,
               Concat({Element(kTracks, tracks),
                       Element(kCluster, Concat({UInt(kTimecode, 0), clusterContent}))}))});
}

TEST(MkvReader, ExtractsCodecPrivateAndBlocksAndDescribesTheElements) {
  Bytes file =
      File(Track(1, "V_MPEG4/ISO/AVC", kPrivate),
           Concat({Block(kSimpleBlock, 1, 0x80, Frame({kIdr})),
                   Element(kBlockGroup,
                           Concat({Block(kBlock, 1, 0, Frame({kSlice}), 40), UInt(0x9B, 40)}))}));
  Conversion c = ConvertBytes(file, ContainerKind::kMatroska);
  EXPECT_EQ(c.annexb, AnnexB({kSps, kPps, kIdr, kSlice}));
  // The whole text is compared, so an extra or missing line fails too. A block inside a Block
  // Group is expected one tab deeper than a Simple Block. The 12 and 9 data bytes are a 4-byte
  // length plus a unit of 8 and of 5 bytes.
  EXPECT_EQ(c.structure,
            "EBML\n\tHeader\n\t\tEBML Version = 1\n\t\tDoc Type = matroska\n"
            "Segment\n\tSegment Tracks\n\t\tTrack Entry\n\t\t\tTrack Number = 1\n"
            "\t\t\tCodec ID = V_MPEG4/ISO/AVC\n\t\t\tCodec Private(parsed 25 bytes)\n"
            "\tSegment Cluster\n\t\tTime Mode = 0\n"
            "\t\t\tTrackNumber = 1\n\t\t\tTime Code = 0\n\t\t\tFlags = 0x80\n\t\t\tData(12 bytes)\n"
            "\t\tBlock Group\n"
            "\t\t\t\tTrackNumber = 1\n\t\t\t\tTime Code = 40\n\t\t\t\tFlags = 0x00\n"
            "\t\t\t\tData(9 bytes)\n\t\t\tBlock Duration = 40\n");
}

// The parameter sets of a Codec Private read before its track's Codec ID are written when
// the Codec ID selects the track.
TEST(MkvReader, CodecPrivateBeforeCodecIdStillGivesTheParameterSets) {
  Bytes file = File(Track(1, "V_MPEG4/ISO/AVC", kPrivate, true),
                    Block(kSimpleBlock, 1, 0x80, Frame({kIdr})));
  Conversion c = ConvertBytes(file, ContainerKind::kMatroska);
  EXPECT_EQ(c.annexb, AnnexB({kSps, kPps, kIdr}));
  // The element is reported as skipped at the point where it stands, although its parameter sets
  // still reach the output.
  EXPECT_NE(c.structure.find("\t\t\tCodec Private(skipped 25 bytes)\n\t\t\tCodec ID = "),
            std::string::npos);
}

TEST(MkvReader, LastAvcTrackIsSelectedAndOtherTracksAreSkipped) {
  Bytes file = File(Concat({Track(1, "V_MPEG4/ISO/AVC", kPrivate),
                            Track(2, "V_MPEG4/ISO/AVC", AvcConfigRecord(3, {kSps2}, {kPps}))}),
                    Concat({Block(kSimpleBlock, 1, 0x80, Frame({kIdr})),
                            Block(kSimpleBlock, 2, 0x80, Frame({kSlice}))}));
  Conversion c = ConvertBytes(file, ContainerKind::kMatroska);
  // The parameter sets of both tracks appear, since each track is selected in turn as its entry is
  // read. By the time the blocks come, track 2 has replaced track 1, so the IDR unit of track 1 is
  // missing.
  EXPECT_EQ(c.annexb, AnnexB({kSps, kPps, kSps2, kPps, kSlice}));
  EXPECT_NE(c.structure.find("\t\t\tTrackNumber = 1\n\t\t\tTime Code = 0\n\t\t\tFlags = 0x80\n"
                             "\t\t\tSkipped 12 bytes\n"),
            std::string::npos);
}

TEST(MkvReader, VoidAndUnknownElementsAreSkipped) {
  Bytes tracks = Concat({Element(kVoid, Bytes(5, 0)), Element(0x55B0, Bytes(3, 1)),
                         Track(1, "V_MPEG4/ISO/AVC", kPrivate)});
  Conversion c = ConvertBytes(File(tracks, Block(kSimpleBlock, 1, 0, Frame({kSlice}))),
                              ContainerKind::kMatroska);
  // The unknown ID is printed in hex, padded to eight places. The Track Entry heading right after
  // it shows that the unknown element's three bytes were passed over exactly.
  EXPECT_NE(c.structure.find("\t\tVoid(skipped 5 bytes)\n\t\tUnsupported ID(0x    55b0)\n"
                             "\t\tTrack Entry\n"),
            std::string::npos);
  EXPECT_EQ(c.annexb, AnnexB({kSps, kPps, kSlice}));
}

// One way of packing several frames into a block. Bits 0x02 and 0x04 of the block flags choose it:
// 0x02 is Xiph, 0x04 fixed size and both together EBML.
struct LacingCase {
  const char* name;
  int flags;
  // The first byte is the number of frames minus one, so 1 means two frames. Xiph and EBML then
  // store the first frame's size, 12 or 0x8C (marker 0x80 plus 12), and the last size follows from
  // what is left. Fixed lacing stores no sizes.
  Bytes laceHeader;  // frame count byte and sizes
};

class MkvLacingTest : public ::testing::TestWithParam<LacingCase> {};

// Two laced frames of 12 and 9 bytes: the lace sizes are consumed, every unit written.
TEST_P(MkvLacingTest, LacedFramesGiveEveryUnit) {
  const LacingCase& l = GetParam();
  // The frames differ in size even in the fixed case, where 21 bytes do not split evenly in two.
  // The expected units can therefore come only from the length in front of each unit, not from an
  // even split.
  Bytes data = Concat({l.laceHeader, Frame({kIdr}), Frame({kSlice})});
  Conversion c = ConvertBytes(
      File(Track(1, "V_MPEG4/ISO/AVC", kPrivate), Block(kSimpleBlock, 1, 0x80 | l.flags, data)),
      ContainerKind::kMatroska);
  EXPECT_EQ(c.annexb, AnnexB({kSps, kPps, kIdr, kSlice}));
  // 21 is 12 + 9, so the lace header is not counted as data.
  EXPECT_NE(c.structure.find("\t\t\tData(21 bytes)\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lacing, MkvLacingTest,
                         ::testing::Values(LacingCase{"Xiph", 0x02, {1, 12}},
                                           LacingCase{"Fixed", 0x04, {1}},
                                           LacingCase{"Ebml", 0x06, {1, 0x8C}}),
                         [](const ::testing::TestParamInfo<LacingCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(MkvReader, LaceSizesPastTheBlockEndAreReported) {
  // The leading bits of 0x40 announce a two-byte number, so its second byte would lie past the end
  // of the block.
  const Bytes incomplete = {5, 0x40};  // five EBML sizes announced, one incomplete byte present
  // 255 frames of 2^56 - 2 bytes each (EBML lacing: a first size, then differences of 0),
  // a Xiph size larger than the block.
  Bytes huge = {254, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  // 0xBF is a one-byte difference of 0: its value 63 minus the bias 63. With 254 coded sizes of
  // nearly 2^56 each, the total passes 2^63, so a signed 64-bit sum would overflow before it could
  // be compared with the block size.
  huge.insert(huge.end(), 253, 0xBF);
  // Xiph sizes add up bytes until one is below 255: 255 + 255 + 16 = 526, with a single data byte
  // left in the block.
  const Bytes xiph = {1, 0xFF, 0xFF, 0x10, 0x41};
  for (auto [flags, data] :
       {std::pair{0x86, incomplete}, std::pair{0x86, huge}, std::pair{0x82, xiph}}) {
    // A sound block follows the damaged one in the same cluster. Its slice must be the only coded
    // unit in the output, so nothing of the damaged block may be written.
    Conversion c = ConvertBytes(File(Track(1, "V_MPEG4/ISO/AVC", kPrivate),
                                     Concat({Block(kSimpleBlock, 1, flags, data),
                                             Block(kSimpleBlock, 1, 0, Frame({kSlice}))})),
                                ContainerKind::kMatroska);
    EXPECT_NE(c.info.find("error in reading element size@ 650\n"), std::string::npos);
    EXPECT_EQ(c.annexb, AnnexB({kSps, kPps, kSlice})) << "the next block is still read";
  }
}

// Live-written files: a Segment and Clusters of unknown size run to the end of the file,
// a Cluster ending where the next one starts.
TEST(MkvReader, UnknownSizeSegmentAndClusters) {
  Bytes file = Concat(
      {kHeader,
       UnknownSizeElement(
           kSegment,
           Concat({Element(kTracks, Track(1, "V_MPEG4/ISO/AVC", kPrivate)),
                   UnknownSizeElement(kCluster, Block(kSimpleBlock, 1, 0x80, Frame({kIdr}))),
                   UnknownSizeElement(kCluster, Block(kSimpleBlock, 1, 0, Frame({kSlice})))}))});
  Conversion c = ConvertBytes(file, ContainerKind::kMatroska);
  EXPECT_EQ(c.annexb, AnnexB({kSps, kPps, kIdr, kSlice}));
  // The line break and single tab tie the match to the level directly under Segment. A cluster
  // nested in the first one would be indented further and not be found.
  size_t first = c.structure.find("\n\tSegment Cluster\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(c.structure.find("\n\tSegment Cluster\n", first + 1), std::string::npos)
      << "the second cluster is a sibling of the first";
}

TEST(MkvReader, OnlyTheFirstSegmentIsRead) {
  Bytes one =
      File(Track(1, "V_MPEG4/ISO/AVC", kPrivate), Block(kSimpleBlock, 1, 0x80, Frame({kIdr})));
  // The second Segment has no tracks of its own. If it were read, the track chosen in the first
  // one would let its slice through.
  Bytes second = Element(kSegment, Element(kCluster, Block(kSimpleBlock, 1, 0, Frame({kSlice}))));
  Conversion c = ConvertBytes(Concat({one, second}), ContainerKind::kMatroska);
  EXPECT_EQ(c.annexb, AnnexB({kSps, kPps, kIdr}));
}

// A byte without a length marker inside the Segment ends the Segment's walk with the
// diagnostics; an ID cut by the end of the file likewise.
TEST(MkvReader, DamagedIdsEndTheWalkWithDiagnostics) {
  // An ID's length is given by the position of the first set bit in its first byte. 0x00 has none,
  // so the reader cannot tell where the next element starts, and the cluster behind it stays
  // unread.
  Bytes segment = Element(kSegment, Concat({Element(kTracks, Track(1, "V_MPEG4/ISO/AVC", kPrivate)),
                                            Bytes{0x00, 0x00}, Element(kCluster, {})}));
  Conversion c = ConvertBytes(Concat({kHeader, segment}), ContainerKind::kMatroska);
  // Offset of the first zero byte: the EBML header, then five bytes for the Segment's 4-byte ID
  // and its one-byte size, then the Tracks element. The 5 holds as long as the Segment's content
  // is short enough for a one-byte size.
  size_t position =
      kHeader.size() + 5 + Element(kTracks, Track(1, "V_MPEG4/ISO/AVC", kPrivate)).size();
  EXPECT_NE(c.info.find("Possible bitstream corruption [read ebml num: 9 max: 4 FilePos: " +
                        std::to_string(position) +
                        "]\nID read error - res -2\n"
                        "error in reading id @ 513\n"),
            std::string::npos)
      << c.info;
  EXPECT_EQ(c.structure.find("Segment Cluster"), std::string::npos);
  // Parameter sets written before the damage stay in the output.
  EXPECT_EQ(c.annexb, AnnexB({kSps, kPps}));

  // 0x18 announces a four-byte ID, but the file ends after two bytes. The message and result code
  // differ from those of the missing marker.
  Conversion cut = ConvertBytes(Concat({kHeader, Bytes{0x18, 0x53}}), ContainerKind::kMatroska);
  EXPECT_NE(cut.info.find("End of pipe in read num extended\nID read error - res -3\n"),
            std::string::npos)
      << cut.info;
}

TEST(MkvReader, Vp8FramesAreCopiedAsTheyAre) {
  Bytes frame = {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A};
  Conversion c = ConvertBytes(File(Track(1, "V_VP8", {}), Block(kSimpleBlock, 1, 0x80, frame)),
                              ContainerKind::kMatroska);
  // A VP8 frame has no unit lengths to replace, so the output is the bare payload without start
  // codes.
  EXPECT_EQ(c.annexb, frame);
}

TEST(MkvReader, FileWithoutVideoTrackWritesNothing) {
  Conversion c =
      ConvertBytes(File(Track(1, "A_AAC", {0x12, 0x10}), Block(kSimpleBlock, 1, 0x80, {1, 2, 3})),
                   ContainerKind::kMatroska);
  // A file without a usable track still converts successfully. Callers have to look at the output
  // itself to learn that it is empty.
  EXPECT_TRUE(c.ok);
  EXPECT_TRUE(c.annexb.empty());
  EXPECT_NE(c.structure.find("\t\t\tCodec Private(skipped 2 bytes)\n"), std::string::npos);
}

}  // namespace
}  // namespace kelo::test
