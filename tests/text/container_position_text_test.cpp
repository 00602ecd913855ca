// The container places the texts show: the NAL tree's unit lines, the "Container Pos" line of
// MB Info and the containerPosition of the JSON dump, read back from the container file; the
// damage a continuity gap does to the picture it cut.
#include "ui/text/container_position_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "containers/annexb_input.h"
#include "engine/accessors.h"
#include "tests/support/temp_dir.h"
#include "ui/text/mb_dump_json.h"
#include "ui/text/mb_info_text.h"
#include "ui/text/nal_tree.h"

namespace kelo {
namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::string kTs = std::string(KELO_TEST_DATA) + "/containers/plain.ts";

// A container converted into a temporary directory and opened with its positions.
struct ConvertedSession {
  explicit ConvertedSession(const std::string& container) {
    AnnexBRequest request;
    request.path = container;
    request.kind = FileKind::kTransportStream;
    request.outputPath = temp.path + "/out.264";
    std::FILE* sink = std::fopen("/dev/null", "w");
    request.infoText = sink;
    std::optional<AnnexBInput> input = PrepareAnnexBInput(request, nullptr);
    std::fclose(sink);
    EXPECT_TRUE(input && input->positions);
    if (!input) return;
    positions = input->positions;
    annexb = ReadBytes(input->path);
    session.SetContainerPositions(positions);
    session.SetNalCallback([this](const NalEvent& e) { nalTree.AddNalEvent(e); });
    nalTree.SetPositions(positions.get());
    opened = session.Open(input->path, 0, "/dev/null") != 0;
  }
  TempDir temp;
  std::shared_ptr<const ContainerPositions> positions;
  std::string annexb;
  NalTree nalTree;
  AnalysisSession session;
  bool opened = false;
};

// The number after `key` in a JSON line.
long long JsonNumber(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : std::stoll(line.substr(at + key.size() + 3));
}

TEST(ContainerPositionTexts, MacroblockPlacesReadBackTheirFirstByteFromTheTransportStream) {
  ConvertedSession c(kTs);
  ASSERT_TRUE(c.opened);
  const std::string ts = ReadBytes(kTs);
  int checked = 0;
  for (int picture = 0; picture < 3 && c.session.NextPicture() == 0; ++picture) {
    const std::string lines = MbInfoJsonLines(&c.session, 0);
    size_t from = 0;
    for (size_t end; (end = lines.find('\n', from)) != std::string::npos; from = end + 1) {
      const std::string line = lines.substr(from, end - from);
      const long long bit = JsonNumber(line, "bitPosition");
      const long long file = JsonNumber(line, "fileOffset");
      if (bit < 0) continue;
      ASSERT_GE(file, 0) << line;
      ASSERT_EQ(ts[static_cast<size_t>(file)], c.annexb[static_cast<size_t>(bit / 8)]) << line;
      ++checked;
    }
    const int mbX = static_cast<int>(JsonNumber(lines, "mbX"));
    const MbInfo info = EngineGetMbInfo(&c.session, mbX, 0, kMbPositionAndCounts, 0);
    EXPECT_NE(
        MbInfoText(&c.session, {0, mbX, 0}, nullptr)
            .find("    Container Pos\t: " +
                  BytePositionText(*c.positions, static_cast<uint64_t>(info.bitPosition / 8)) +
                  "\r\n"),
        std::string::npos);
  }
  EXPECT_EQ(checked, 3 * 24);  // 96x64: 24 macroblocks a picture
  // Every unit line of the NAL tree names its packets.
  int units = 0;
  for (const TreeNode& p : c.nalTree.tree().front().children) {
    for (const TreeNode& unit : p.children) {
      EXPECT_NE(unit.text.find(", TS packet"), std::string::npos) << unit.text;
      ++units;
    }
  }
  EXPECT_GT(units, 5);
}

TEST(ContainerPositionTexts, AnnexBInputShowsNoContainerPlace) {
  AnalysisSession session;
  const std::string path = std::string(KELO_TEST_DATA) + "/containers/plain.264";
  ASSERT_TRUE(session.Open(path, 0, "/dev/null"));
  ASSERT_EQ(session.NextPicture(), 0);
  EXPECT_EQ(MbInfoText(&session, {0, 0, 0}, nullptr).find("Container Pos"), std::string::npos);
  EXPECT_NE(MbInfoJson(&session, 0, 0, 0).find("\"containerPosition\":null"), std::string::npos);
}

TEST(ContainerPositionTexts, CutPacketsDamageThePictureWhoseSliceTheyCut) {
  // Packets 10 and 11 lie inside the IDR slice of the first picture (packets 7 to 14).
  TempDir temp;
  std::string bytes = ReadBytes(kTs);
  bytes.erase(10 * 188, 2 * 188);
  const std::string cut = temp.path + "/cut.ts";
  std::ofstream(cut, std::ios::binary) << bytes;
  ConvertedSession c(cut);
  ASSERT_TRUE(c.opened);
  ASSERT_EQ(c.positions->losses().size(), 1u);
  EXPECT_EQ(LossText(*c.positions, c.positions->losses()[0]),
            "TS packet 10, PID 256, file 0x758: continuity_counter 9 where 7 was expected (2 "
            "packets lost)");
  int damagedPictures = 0;
  int damagedMbs = 0;
  while (c.session.NextPicture() == 0) {
    const PictureAnalysis& analysis = *c.session.current()->analysis;
    const PictureDamage damage = DamageOf(analysis, *c.positions);
    if (damage.losses.empty()) continue;
    ++damagedPictures;
    EXPECT_EQ(analysis.decodingNumber, 1);
    ASSERT_EQ(damage.mbs.size(), analysis.mbRecords.size());
    // The damage map tints the damaged macroblocks (raster order here: frames without MBAFF),
    // and MB Info names the loss event for each of them.
    const std::vector<uint8_t> tints = DamageTints(&c.session, 0);
    ASSERT_EQ(tints.size(), damage.mbs.size());
    for (size_t i = 0; i < damage.mbs.size(); ++i) {
      const MbRecord& mb = analysis.mbRecords[i];
      EXPECT_EQ(damage.mbs[i], mb.sliceNum < 0 || mb.errFlag != 0);
      EXPECT_EQ(tints[i], damage.mbs[i] ? 0 : 0xFF);
      const int mbX = static_cast<int>(i % 6), mbY = static_cast<int>(i / 6);
      const bool named = MbInfoText(&c.session, {0, mbX, mbY}, nullptr)
                             .find("    Loss event 1: TS packet 10, PID 256") != std::string::npos;
      EXPECT_EQ(named, damage.mbs[i] != 0) << i;
      damagedMbs += damage.mbs[i];
    }
  }
  EXPECT_EQ(damagedPictures, 1);
  EXPECT_GT(damagedMbs, 0);
  // Pictures the loss did not hit have no damage map.
  EXPECT_TRUE(DamageTints(&c.session, 0).empty());
}

}  // namespace
}  // namespace kelo
