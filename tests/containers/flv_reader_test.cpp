// Hand-made FLV files.
#include <gtest/gtest.h>

#include "containers/container_helpers.h"

namespace kelo::test {
namespace {

// Builds small FLV files in memory and checks the units and the tag descriptions that the reader
// gets from them. A tag body from AvcTag goes into Flv, which puts the file header first and wraps
// each body with Tag, keeping the sizes and timestamps consistent. Most tests send a sequence
// header before the coded units, because it carries the length size needed to split them. Tests
// that damage a file change its bytes after it is built, so that one fault stands alone.
Bytes FlvHeader(int flags) {
  return ByteWriter().Text("FLV").U8(1).U8(flags).U32(9).bytes;
}

// PreviousTagSize, then the tag.
Bytes Tag(int type, const Bytes& body, uint32_t timestamp, uint32_t previousSize) {
  // The tag header takes 11 bytes: type 1, body size 3, timestamp 3, timestamp extension 1 and
  // stream ID 3. The extension is fixed at 0, so a timestamp has to fit in 24 bits.
  return ByteWriter()
      .U32(previousSize)
      .U8(type)
      .U24(static_cast<uint32_t>(body.size()))
      .U24(timestamp)
      .U8(0)
      .U24(0)
      .Raw(body)
      .bytes;
}

// The first byte holds the frame type in its high half and codec 7, AVC, in its low half: frame
// type 1 gives 0x17. Packet type 0 is a sequence header, 1 carries units and 2 ends the sequence.
// The three zero bytes are the composition time.
Bytes AvcTag(int packetType, const Bytes& data, int frameType = 1) {
  return ByteWriter().U8((frameType << 4) | 7).U8(packetType).U24(0).Raw(data).bytes;
}

// A file from tag bodies given as (type, body); PreviousTagSize values follow the tags.
Bytes Flv(int flags, const std::vector<std::pair<int, Bytes>>& tags) {
  Bytes file = FlvHeader(flags);
  // No tag stands before the first one, so its PreviousTagSize is 0.
  uint32_t previous = 0;
  uint32_t timestamp = 0;
  for (const auto& [type, body] : tags) {
    Bytes t = Tag(type, body, timestamp, previous);
    file.insert(file.end(), t.begin(), t.end());
    // The size covers the body and the 11 header bytes but not the 4-byte PreviousTagSize field: a
    // 20-byte body gives 31. The value is written by the next tag, so the file ends without one
    // for the last tag.
    previous = static_cast<uint32_t>(body.size() + 11);
    timestamp += 40;
  }
  return file;
}

// The first argument is the length size minus one, so units that follow this header need 4-byte
// lengths.
const Bytes kSequenceHeader = AvcTag(0, AvcConfigRecord(3, {kSps, kSps2}, {kPps}));

TEST(FlvReader, VideoOnlyFileIsExtractedWithoutHeaderLines) {
  Conversion c = ConvertBytes(
      Flv(1, {{9, kSequenceHeader}, {9, AvcTag(1, LengthPrefixed(4, {kIdr, kSlice}))}}),
      ContainerKind::kFlv);
  EXPECT_EQ(c.annexb, AnnexB({kSps, kSps2, kPps, kIdr, kSlice}));
  EXPECT_EQ(c.structure.find("FLV header"), std::string::npos);
  // The text has to start with tag 0, so no header lines may come before it when the flags
  // announce video alone.
  EXPECT_EQ(c.structure.rfind("tag 0\n\tPreviousTagSize = 0\n\tTagType = 9\n", 0), 0u);
}

TEST(FlvReader, AudioAndVideoFileDescribesTheHeaderAndEveryTag) {
  Bytes audio = {0xAF, 0x01, 0x21, 0x10};
  // Flags 5 announce audio (4) and video (1). Flv spaces the tags 40 ms apart, so the audio tag,
  // third in the list, is expected at timestamp 80.
  Conversion c = ConvertBytes(Flv(5, {{18, Bytes(20, 0x02)},
                                      {9, kSequenceHeader},
                                      {8, audio},
                                      {9, AvcTag(1, LengthPrefixed(4, {kIdr}))},
                                      {9, AvcTag(2, {}, 1)}}),
                              ContainerKind::kFlv);
  // The script, audio and end-of-sequence tags are described in the structure text but add nothing
  // to the stream.
  EXPECT_EQ(c.annexb, AnnexB({kSps, kSps2, kPps, kIdr}));
  for (const char* line :
       {"FLV header\n\tSignature   -> FLV\n\tVersion = 1\n\tTypeFlagsReserved = 0\n"
        "\tTypeFlagsAudio = 1\n\tTypeFlagsReserved = 0\n\tTypeFlagsVideo = 1\n\tDataOffset = 9\n"
        "tag 0\n\tPreviousTagSize = 0\n\tTagType = 18\n\tDataSize = 20\n\tTimestamp = 0\n"
        "\tTimestampExtended = 0\n\tStreamID = 0\n\tMeta Data\ntag 1\n",
        "\tVideo Data\n\t\tFrameType = 1\n\t\tCodecIC = 7\n\t\tAVCVIDEOPACKET\n"
        "\t\t\tAVCPacketType = 0\n\t\t\t\tseqence header\n\t\t\tCompositionTime = 0\ntag 2\n",
        "\tTagType = 8\n\tDataSize = 4\n\tTimestamp = 80\n\tTimestampExtended = 0\n"
        "\tStreamID = 0\n\tAudio Data\ntag 3\n",
        "\t\t\tAVCPacketType = 1\n\t\t\t\tNALU\n",
        "\t\t\tAVCPacketType = 2\n\t\t\t\tend of sequence\n\t\t\tCompositionTime = 0\n"}) {
    EXPECT_NE(c.structure.find(line), std::string::npos) << "missing: " << line;
  }
}

TEST(FlvReader, TwoByteNalLengthsFollowTheSequenceHeader) {
  // A stored value of 1 means 2-byte lengths. Reading them as 4-byte lengths would run the first
  // length into the unit's own bytes.
  Conversion c = ConvertBytes(Flv(1, {{9, AvcTag(0, AvcConfigRecord(1, {kSps}, {kPps}))},
                                      {9, AvcTag(1, LengthPrefixed(2, {kIdr, kSlice}))}}),
                              ContainerKind::kFlv);
  EXPECT_EQ(c.annexb, AnnexB({kSps, kPps, kIdr, kSlice}));
}

TEST(FlvReader, TagNumberingContinuesAcrossFilesOfOneRun) {
  Bytes file = Flv(1, {{9, kSequenceHeader}, {9, AvcTag(1, LengthPrefixed(4, {kIdr}))}});
  DemuxCarry carry;
  // The result is dropped on purpose: this run matters for the tag count it leaves in carry. Its
  // tags are 0 and 1, so the second run starts at 2 and the count ends at 4.
  ConvertBytes(file, ContainerKind::kFlv, &carry);
  Conversion second = ConvertBytes(file, ContainerKind::kFlv, &carry);
  EXPECT_EQ(second.structure.rfind("tag 2\n", 0), 0u);
  EXPECT_NE(second.structure.find("tag 3\n"), std::string::npos);
  EXPECT_EQ(carry.flvTagCount, 4);
}

TEST(FlvReader, OtherVideoCodecsAreDescribedAndSkipped) {
  // 0x14 is frame type 1 with codec 4. The expected text goes straight on to tag 1, so the four
  // remaining bytes must not produce lines.
  Bytes vp6 = {0x14, 0x00, 0x11, 0x22, 0x33};
  Conversion c = ConvertBytes(
      Flv(1, {{9, vp6}, {9, kSequenceHeader}, {9, AvcTag(1, LengthPrefixed(4, {kSlice}))}}),
      ContainerKind::kFlv);
  EXPECT_NE(c.structure.find("\t\tFrameType = 1\n\t\tCodecIC = 4\n\t\tVIDEOPACKET(Not H.264/AVC)\n"
                             "tag 1\n"),
            std::string::npos);
  EXPECT_EQ(c.annexb, AnnexB({kSps, kSps2, kPps, kSlice}));
}

// Units before any sequence header have no known length size: they are skipped. A length
// running past its tag is cut at the tag's end, and the next tag is read where it starts.
TEST(FlvReader, UnitsWithoutSequenceHeaderOrPastTheTagEndStayInTheirTag) {
  Bytes overlong = LengthPrefixed(4, {kIdr});
  overlong[3] = 0x40;  // 64 bytes claimed, 8 present
  Conversion c = ConvertBytes(Flv(1, {{9, AvcTag(1, LengthPrefixed(4, {kSlice}))},
                                      {9, kSequenceHeader},
                                      {9, AvcTag(1, overlong)},
                                      {9, AvcTag(1, LengthPrefixed(4, {kSlice}))}}),
                              ContainerKind::kFlv);
  // The first slice is absent because no length size was known yet. The IDR unit survives its
  // false length, and the slice in the last tag shows that reading resumed at the right place.
  EXPECT_EQ(FirstDifference(NalUnits(c.annexb), {kSps, kSps2, kPps, kIdr, kSlice}), "");
  EXPECT_NE(c.structure.find("tag 3\n"), std::string::npos);
}

TEST(FlvReader, NonFlvInputIsReadAsTagsFromOffsetNine) {
  Bytes file = Flv(1, {{9, kSequenceHeader}});
  // Only the signature is damaged. The header still takes nine bytes, so the first PreviousTagSize
  // stays at offset 9.
  file[0] = 'X';
  Conversion c = ConvertBytes(file, ContainerKind::kFlv);
  EXPECT_EQ(c.annexb, AnnexB({kSps, kSps2, kPps}));
}

}  // namespace
}  // namespace kelo::test
