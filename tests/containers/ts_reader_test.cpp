// Hand-made transport streams for the edge cases of the reader.
#include <gtest/gtest.h>

#include "containers/container_helpers.h"

namespace kelo::test {
namespace {

constexpr int kPmtPid = 0x1000;
constexpr int kVideoPid = 0x100;

const Bytes kUnits = AnnexB({kSps, kPps, kIdr});

// A PMT section long enough to need two packets: ten entries with 20-byte ES_info each,
// the H.264 one last. Returns the two packet payloads (pointer_field in the first).
std::pair<Bytes, Bytes> SplitPmt() {
  ByteWriter w;
  w.U16(1).U8(0xC1).U8(0).U8(0).U16(0xE000 | kVideoPid).U16(0xF000);
  for (int i = 0; i < 9; ++i) {
    w.U8(0x0F).U16(0xE000 | (0x200 + i)).U16(0xF000 | 20);
    for (int k = 0; k < 20; ++k) w.U8(0x05);
  }
  w.U8(0x1B).U16(0xE000 | kVideoPid).U16(0xF000);
  Bytes section = PsiSection(2, w.bytes);
  EXPECT_GT(section.size(), 183u);
  Bytes first = ByteWriter().U8(0).Raw(Bytes(section.begin(), section.begin() + 183)).bytes;
  Bytes second(section.begin() + 183, section.end());
  return {first, second};
}

Bytes VideoPes(const Bytes& units, int cc = 0) {
  return TsPacket(kVideoPid, true, cc, PesPacket(units));
}

Bytes PmtPacket(const std::vector<std::pair<int, int>>& streams, int cc = 0) {
  return TsPacket(kPmtPid, true, cc, Concat({{0}, PmtSection(kVideoPid, streams)}));
}

// The payload of a PES packet whose data fills the packet exactly (no 0xFF padding).
Bytes FullVideoPes(int cc) {
  Bytes units = AnnexB({kIdr});
  units.resize(184 - 14, 0x11);
  return VideoPes(units, cc);
}

TEST(TsReader, PmtSplitOverTwoPacketsIsAssembledWhenItsCrcHolds) {
  auto [first, second] = SplitPmt();
  Conversion c = ConvertBytes(Concat({TsPacket(kPmtPid, true, 0, first),
                                      TsPacket(kPmtPid, false, 1, second), FullVideoPes(0)}),
                              ContainerKind::kTransportStream);
  EXPECT_EQ(c.annexb.size(), 184u - 14);
  EXPECT_NE(c.structure.find("\tPID = 256(Video)\n"), std::string::npos);
}

TEST(TsReader, PmtWithBadCrcOrLostContinuityIsNotAccepted) {
  auto [first, second] = SplitPmt();
  Bytes damaged = second;
  damaged[3] ^= 0x01;  // inside an ES_info descriptor
  for (const Bytes& stream : {Concat({TsPacket(kPmtPid, true, 0, first),
                                      TsPacket(kPmtPid, false, 1, damaged), FullVideoPes(0)}),
                              Concat({TsPacket(kPmtPid, true, 0, first),
                                      TsPacket(kPmtPid, false, 2, second), FullVideoPes(0)})}) {
    Conversion c = ConvertBytes(stream, ContainerKind::kTransportStream);
    EXPECT_TRUE(c.annexb.empty());
  }
}

TEST(TsReader, BytesBeforeTheFirstSyncByteAreDropped) {
  Bytes garbage(50, 0x00);
  Conversion c =
      ConvertBytes(Concat({garbage, PmtPacket({{0x1B, kVideoPid}}), VideoPes(kUnits, 0)}),
                   ContainerKind::kTransportStream);
  EXPECT_EQ(c.structure.rfind("transport_packet(pos=0x00000032)\n", 0), 0u);
  Bytes expected = kUnits;
  expected.resize(184 - 14, 0xFF);  // the PES payload runs to the end of the packet
  EXPECT_EQ(c.annexb, expected);
}

TEST(TsReader, StreamWithoutPmtGivesEmptyOutputAndListsEveryPacket) {
  Conversion c =
      ConvertBytes(Concat({VideoPes(kUnits, 0), VideoPes(kUnits, 1), VideoPes(kUnits, 2)}),
                   ContainerKind::kTransportStream);
  EXPECT_TRUE(c.annexb.empty());
  size_t packets = 0;
  for (size_t at = 0; (at = c.structure.find("transport_packet(", at)) != std::string::npos; ++at) {
    ++packets;
  }
  EXPECT_EQ(packets, 3u);
  EXPECT_TRUE(c.pes.empty());
}

// Of several H.264 streams the first of the PMT is extracted; the others are named.
TEST(TsReader, FirstH264EntryOfThePmtIsExtracted) {
  Bytes other = TsPacket(0x101, true, 0, PesPacket(AnnexB({kSlice})));
  Conversion c = ConvertBytes(
      Concat({PmtPacket({{0x1B, kVideoPid}, {0x1B, 0x101}}), VideoPes(kUnits, 0), other}),
      ContainerKind::kTransportStream);
  Bytes expected = kUnits;
  expected.resize(184 - 14, 0xFF);
  EXPECT_EQ(c.annexb, expected);
  EXPECT_NE(c.structure.find("another H.264 stream on PID 257 is not extracted\n"),
            std::string::npos);
  EXPECT_NE(c.info.find("another H.264 stream on PID 257"), std::string::npos);
}

// A PAT seen first names the program whose PMT is taken, even when another program's PMT
// comes before it; the other program is named.
TEST(TsReader, TheFirstProgramOfThePatIsExtracted) {
  const Bytes pat = TsPacket(
      0, true, 0,
      Concat({{0}, PsiSection(0, {0, 1, 0xC1, 0, 0, 0, 1, 0xF0, 0x00, 0, 2, 0xF1, 0x00})}));
  const Bytes otherPmt =
      TsPacket(0x1100, true, 0, Concat({{0}, PmtSection(0x200, {{0x1B, 0x200}})}));
  const Bytes otherVideo = TsPacket(0x200, true, 0, PesPacket(AnnexB({kSlice})));
  Conversion c = ConvertBytes(Concat({pat, otherPmt, otherVideo, PmtPacket({{0x1B, kVideoPid}}),
                                      VideoPes(kUnits, 0), otherVideo}),
                              ContainerKind::kTransportStream);
  Bytes expected = kUnits;
  expected.resize(184 - 14, 0xFF);
  EXPECT_EQ(c.annexb, expected);
  EXPECT_NE(c.info.find("program 2 (PMT PID 4352) is not extracted\n"), std::string::npos);
}

TEST(TsReader, PidZeroIsLabelledAudioAfterThePmt) {
  Bytes pat = TsPacket(0, true, 0, Concat({{0}, PsiSection(0, {0, 1, 0xC1, 0, 0, 0, 1, 0xF0, 0})}));
  Conversion c = ConvertBytes(Concat({pat, PmtPacket({{0x1B, kVideoPid}}), pat}),
                              ContainerKind::kTransportStream);
  size_t first = c.structure.find("\tPID = 0(PAT)\n");
  size_t later = c.structure.find("\tPID = 0(Audio)\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(later, std::string::npos);
  EXPECT_LT(first, later);
  EXPECT_TRUE(c.annexb.empty()) << "a PAT is not a PES packet";
}

// Null packets (PID 0x1FFF) never reach the output, even while the video PID is unknown.
TEST(TsReader, NullPacketsAreNotWrittenBeforeThePmt) {
  Bytes null = TsPacket(0x1FFF, false, 0, Bytes(184, 0xAB));
  Conversion c = ConvertBytes(Concat({null, PmtPacket({{0x1B, kVideoPid}}), null, FullVideoPes(0)}),
                              ContainerKind::kTransportStream);
  EXPECT_EQ(c.annexb.size(), 184u - 14);
  EXPECT_EQ(std::count(c.annexb.begin(), c.annexb.end(), 0xAB), 0);
}

TEST(TsReader, PesWithBrokenPtsMarkerIsSkipped) {
  Bytes bad = PesPacket(AnnexB({kSlice}));
  bad[13] &= 0xFE;  // the last marker bit of the PTS
  Conversion c = ConvertBytes(Concat({PmtPacket({{0x1B, kVideoPid}}),
                                      TsPacket(kVideoPid, true, 0, bad), VideoPes(kUnits, 1)}),
                              ContainerKind::kTransportStream);
  Bytes expected = kUnits;
  expected.resize(184 - 14, 0xFF);
  EXPECT_EQ(c.annexb, expected);
  EXPECT_NE(c.pes.find("\tPTS = 90000\n"), std::string::npos);
}

TEST(TsReader, AdaptationFieldAndPesFieldsAreWritten) {
  ByteWriter packet;
  packet.U8(0x47).U8(0x40 | (kVideoPid >> 8)).U8(kVideoPid & 0xFF).U8(0x30);  // AFC 3
  packet.U8(8).U8(0x50).U8(0).U8(0).U8(0).U8(0).U8(0xFF).U8(0x05).U8(0xFF);   // RAI, PCR, stuffing
  Bytes pes = PesPacket(AnnexB({kIdr}), 0x1FFFFFFFF);
  pes.resize(188 - packet.bytes.size(), 0xFF);
  packet.Raw(pes);
  Conversion c = ConvertBytes(Concat({PmtPacket({{0x1B, kVideoPid}}), packet.bytes}),
                              ContainerKind::kTransportStream);
  EXPECT_NE(c.structure.find("\tadaptation_field()\n\t\tadaptation_field_length = 8\n"
                             "\t\tdiscontinuity_indicator = 0\n\t\trandom_access_indicator = 1\n"),
            std::string::npos);
  EXPECT_NE(c.structure.find("\t\tprogram_clock_reference_base = 1\n"
                             "\t\tprogram_clock_reference_extension = 261\n"),
            std::string::npos);
  EXPECT_NE(c.structure.find("\tdata_byte  /*175 bytes*/\n"), std::string::npos);
  EXPECT_NE(c.pes.find("\tPTS_DTS_flags = 2\n"), std::string::npos);
  EXPECT_NE(c.pes.find("\tPTS = 8589934591\n"), std::string::npos);
}

// A network information section listing a one-segment service moves the reader to that
// service's PMT PID (0x1FC8 + the low 3 bits of its service_id).
TEST(TsReader, NitSwitchesToThePartialReceptionPmt) {
  constexpr int kFirstPmt = 0x30;
  constexpr int kOneSegPmt = 0x1FC9;
  Bytes firstPmt = TsPacket(kFirstPmt, true, 0, Concat({{0}, PmtSection(0x1FF, {{0x02, 0x200}})}));
  ByteWriter nit;
  nit.U16(0x7FE1).U8(0xC1).U8(0).U8(0).U16(0xF000);  // network id, no network descriptors
  nit.U16(0xF000 | 11).U16(0x7FE1).U16(0x7FE1).U16(0xF000 | 5);  // one transport stream entry
  nit.U8(0x41).U8(3).U16(0x0599).U8(0xC0);                       // service_list_descriptor
  Bytes nitPacket = TsPacket(kFirstPmt, true, 1, Concat({{0}, PsiSection(0x40, nit.bytes)}));
  Bytes oneSegPmt =
      TsPacket(kOneSegPmt, true, 0, Concat({{0}, PmtSection(0x181, {{0x1B, 0x181}})}));
  Bytes video = TsPacket(0x181, true, 0, PesPacket(kUnits));
  Conversion c = ConvertBytes(Concat({firstPmt, nitPacket, oneSegPmt, video}),
                              ContainerKind::kTransportStream);
  Bytes expected = kUnits;
  expected.resize(184 - 14, 0xFF);
  EXPECT_EQ(c.annexb, expected);
}

}  // namespace
}  // namespace kelo::test
