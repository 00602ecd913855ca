// The positions a conversion records: every byte of every NAL unit of the Annex B output is
// found again at its recorded place in the container file, the places name the packet,
// sample, block or tag that holds it, and continuity gaps of a transport stream and
// sequence gaps of an RTP dump are loss events at the unit they damaged.
#include <gtest/gtest.h>

#include <filesystem>

#include "containers/annexb_input.h"
#include "containers/container_helpers.h"

namespace kelo::test {
namespace {

// A NAL unit of an Annex B stream: [header, end) without start code and trailing zeros.
struct UnitSpan {
  uint64_t header = 0;
  uint64_t end = 0;
};

std::vector<UnitSpan> UnitSpans(const Bytes& annexb) {
  std::vector<UnitSpan> spans;
  const size_t n = annexb.size();
  auto startCodeAt = [&](size_t i) {
    return i + 2 < n && annexb[i] == 0 && annexb[i + 1] == 0 && annexb[i + 2] == 1;
  };
  for (size_t i = 0; i + 2 < n; ++i) {
    if (!startCodeAt(i)) continue;
    if (!spans.empty()) spans.back().end = i;
    spans.push_back({i + 3, n});
    i += 2;
  }
  for (UnitSpan& s : spans) {
    while (s.end > s.header && annexb[s.end - 1] == 0) --s.end;
  }
  return spans;
}

struct Converted {
  Bytes container;
  Bytes annexb;
  std::shared_ptr<const ContainerPositions> positions;
};

Converted ConvertFile(const std::string& path, FileKind kind) {
  const std::string dir = ScratchDir();
  AnnexBRequest request;
  request.path = path;
  request.kind = kind;
  request.outputPath = dir + "/out.264";
  std::FILE* sink = std::fopen("/dev/null", "w");
  request.infoText = sink;
  std::optional<AnnexBInput> input = PrepareAnnexBInput(request, nullptr);
  std::fclose(sink);
  Converted c;
  if (!input) return c;
  c.container = ReadFileBytes(path);
  c.annexb = ReadFileBytes(input->path);
  c.positions = input->positions;
  std::filesystem::remove_all(dir);
  return c;
}

struct PositionCase {
  const char* file;
  FileKind kind;
};

class ContainerPositionsTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(ContainerPositionsTest, EveryByteOfEveryUnitReadsBackFromItsPlace) {
  const PositionCase& param = GetParam();
  const Converted c = ConvertFile(DataPath(param.file), param.kind);
  ASSERT_TRUE(c.positions);
  ASSERT_FALSE(c.annexb.empty());
  const ContainerPositions& positions = *c.positions;
  const std::vector<UnitSpan> units = UnitSpans(c.annexb);
  ASSERT_GT(units.size(), 10u);
  int configUnits = 0;
  std::pair<uint32_t, uint32_t> lastOrder{0, 0};
  for (const UnitSpan& unit : units) {
    const auto first = positions.Locate(unit.header);
    ASSERT_TRUE(first) << "unit at " << unit.header;
    configUnits += first->fromConfig;
    for (uint64_t x = unit.header; x < unit.end; ++x) {
      const auto place = positions.Locate(x);
      ASSERT_TRUE(place) << "byte " << x;
      ASSERT_LT(place->fileOffset, c.container.size());
      ASSERT_EQ(c.container[place->fileOffset], c.annexb[x]) << "byte " << x;
      if (positions.source() == PositionSource::kTransportStream) {
        // The packet named holds the byte, with the PID and continuity counter named.
        const uint64_t sync = place->item * uint64_t{positions.packetSize()} +
                              (positions.packetSize() == 192 ? 4 : 0);
        ASSERT_EQ(c.container[sync], 0x47);
        ASSERT_GE(place->fileOffset, sync + 4);
        ASSERT_LT(place->fileOffset, sync + 188);
        EXPECT_EQ(((c.container[sync + 1] & 0x1F) << 8) | c.container[sync + 2], place->group);
        EXPECT_EQ(c.container[sync + 3] & 0x0F, place->counter);
      }
    }
    if (first->fromConfig) continue;
    // Samples, blocks (within clusters), tags and packets come in file order.
    const bool grouped = positions.source() == PositionSource::kMatroska;
    const std::pair<uint32_t, uint32_t> order{grouped ? first->group : 0, first->item};
    EXPECT_GE(order, lastOrder);
    lastOrder = order;
    if (positions.source() == PositionSource::kMp4 || grouped) {
      EXPECT_GE(first->item, 1u);
    }
  }
  // MP4, Matroska and FLV carry the parameter sets in a configuration record.
  if (positions.source() != PositionSource::kTransportStream) {
    EXPECT_GE(configUnits, 2);
  }
  EXPECT_TRUE(positions.losses().empty());
  EXPECT_FALSE(positions.incomplete());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ContainerPositionsTest,
                         ::testing::Values(PositionCase{"plain.ts", FileKind::kTransportStream},
                                           PositionCase{"plain.m2ts", FileKind::kTransportStream},
                                           PositionCase{"plain.mp4", FileKind::kMp4},
                                           PositionCase{"plain.3gp", FileKind::kMp4},
                                           PositionCase{"fragmented.mp4", FileKind::kMp4},
                                           PositionCase{"plain.mkv", FileKind::kMatroska},
                                           PositionCase{"plain.flv", FileKind::kFlv}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& ch : name) {
                             if (ch == '.') ch = '_';
                           }
                           return name;
                         });

TEST(ContainerPositions, UnitsOfAnInflatedMatroskaTrackHaveNoPlace) {
  const Converted c = ConvertFile(DataPath("zlib.mkv"), FileKind::kMatroska);
  ASSERT_TRUE(c.positions);
  int placed = 0;
  int slices = 0;
  for (const UnitSpan& unit : UnitSpans(c.annexb)) {
    const int type = c.annexb[unit.header] & 0x1F;
    if (type != 1 && type != 5) continue;
    ++slices;
    placed += c.positions->Locate(unit.header).has_value();
  }
  EXPECT_GT(slices, 0);
  EXPECT_EQ(placed, 0);
}

// Removes the packets of the file (188 bytes each) in [first, first + count).
Bytes WithoutPackets(const Bytes& ts, size_t first, size_t count) {
  Bytes out(ts.begin(), ts.begin() + static_cast<std::ptrdiff_t>(first * 188));
  out.insert(out.end(), ts.begin() + static_cast<std::ptrdiff_t>((first + count) * 188), ts.end());
  return out;
}

// The index of the unit that holds Annex B byte `x`.
size_t UnitHolding(const std::vector<UnitSpan>& units, uint64_t x) {
  for (size_t i = 0; i < units.size(); ++i) {
    if (x >= units[i].header - 3 && x < units[i].end) return i;
  }
  return units.size();
}

TEST(ContainerPositions, RemovedTransportPacketsAreALossAtTheUnitTheyCut) {
  const Converted intact = ConvertFile(DataPath("plain.ts"), FileKind::kTransportStream);
  ASSERT_TRUE(intact.positions);
  const std::vector<UnitSpan> units = UnitSpans(intact.annexb);
  // The units long enough to span four packets, and for each the packets in its middle.
  struct Cut {
    size_t unit;
    uint32_t packet;
    size_t count;
  };
  std::vector<Cut> cuts;
  for (size_t i = 0; i < units.size() && cuts.size() < 2; ++i) {
    if (units[i].end - units[i].header < 4 * 184) continue;
    const auto middle = intact.positions->Locate((units[i].header + units[i].end) / 2);
    ASSERT_TRUE(middle);
    cuts.push_back({i, middle->item, cuts.size() + 1});
  }
  ASSERT_FALSE(cuts.empty());
  for (const Cut& cut : cuts) {
    const std::string dir = ScratchDir();
    const std::string path = dir + "/cut.ts";
    WriteFileBytes(path, WithoutPackets(intact.container, cut.packet, cut.count));
    const Converted damaged = ConvertFile(path, FileKind::kTransportStream);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(damaged.positions);
    ASSERT_EQ(damaged.positions->losses().size(), 1u) << "cut at packet " << cut.packet;
    const LossEvent& loss = damaged.positions->losses()[0];
    const auto removed =
        intact.positions->Locate((units[cut.unit].header + units[cut.unit].end) / 2);
    EXPECT_EQ(loss.item, cut.packet);  // the packet after the gap takes the first one's number
    EXPECT_EQ(loss.fileOffset, cut.packet * 188u);
    EXPECT_EQ(loss.group, removed->group);
    EXPECT_EQ(loss.expected, removed->counter);
    EXPECT_EQ(loss.found, (removed->counter + cut.count) & 15);
    EXPECT_EQ(loss.lost, cut.count);
    // The units before the gap are where they were: the damaged one is the one cut.
    EXPECT_EQ(UnitHolding(UnitSpans(damaged.annexb), loss.damagedOffset), cut.unit);
    EXPECT_EQ(damaged.positions->LossesIn(units[cut.unit].header, units[cut.unit].end).size(), 1u);
  }
}

// An RTP dump record: length, time value, 12-byte RTP header with the sequence number, unit.
Bytes RtpRecord(uint16_t sequence, const Bytes& unit) {
  const uint32_t length = static_cast<uint32_t>(12 + unit.size());
  Bytes record = {static_cast<uint8_t>(length),
                  static_cast<uint8_t>(length >> 8),
                  static_cast<uint8_t>(length >> 16),
                  static_cast<uint8_t>(length >> 24),
                  0,
                  0,
                  0,
                  0,
                  0x80,
                  96,
                  static_cast<uint8_t>(sequence >> 8),
                  static_cast<uint8_t>(sequence)};
  record.resize(record.size() + 8, 0);
  record.insert(record.end(), unit.begin(), unit.end());
  return record;
}

TEST(ContainerPositions, RtpPacketsAreRunsAndSequenceGapsAreLosses) {
  const std::string dir = ScratchDir();
  const std::string path = dir + "/clip.rtp";
  // Sequence numbers wrap from 65535 to 0 without a loss; 2 and 3 are missing.
  const std::vector<std::pair<uint16_t, Bytes>> packets = {
      {65534, kSps}, {65535, kPps}, {0, kIdr}, {1, kSlice}, {4, kSlice}};
  Bytes dump;
  for (const auto& [sequence, unit] : packets) dump = Concat({dump, RtpRecord(sequence, unit)});
  WriteFileBytes(path, dump);
  const std::optional<ContainerPositions> positions = ScanRtpPositions(path);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(positions);
  ASSERT_EQ(positions->runs().size(), packets.size());
  uint64_t record = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    const PositionRun& run = positions->runs()[i];
    EXPECT_EQ(run.annexBOffset, record + 20);
    EXPECT_EQ(run.fileOffset, record + 20);
    EXPECT_EQ(run.length, packets[i].second.size());
    EXPECT_EQ(run.item, i);
    EXPECT_EQ(run.group, packets[i].first);
    record += 20 + packets[i].second.size();
  }
  ASSERT_EQ(positions->losses().size(), 1u);
  const LossEvent& loss = positions->losses()[0];
  EXPECT_EQ(loss.item, 4u);
  EXPECT_EQ(loss.expected, 2u);
  EXPECT_EQ(loss.found, 4u);
  EXPECT_EQ(loss.lost, 2u);
  EXPECT_EQ(loss.damagedOffset, positions->runs()[4].annexBOffset);
}

}  // namespace
}  // namespace kelo::test
