// Where header elements lie in their NAL units. The oracle reads every element back from the
// stream file itself: the bits at the recorded position, with the emulation prevention bytes
// found independently in the file's bytes, must decode (fixed width, ue(v) or se(v)) to the
// element's value.
#include "ui/text/header_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/accessors.h"
#include "engine/session.h"
#include "support/temp_dir.h"
#include "syntax/nal_reader.h"
#include "ui/text/header_trees.h"
#include "ui/text/nal_tree.h"
#include "ui/text/sei_tree.h"

namespace kelo {
namespace {

const std::string kData = KELO_TEST_DATA;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// Reads `count` RBSP bits from file bit `fileBit` on, inside the unit whose header byte is at
// `header`: a 0x03 byte after two zero bytes of the unit is skipped. `spanned` gets the file
// bits passed.
std::vector<int> FileBits(const std::vector<uint8_t>& file, int64_t header, int64_t fileBit,
                          int64_t count, int64_t* spanned) {
  auto emulation = [&](int64_t i) {
    return i >= header + 3 && file[static_cast<size_t>(i)] == 3 &&
           file[static_cast<size_t>(i - 1)] == 0 && file[static_cast<size_t>(i - 2)] == 0;
  };
  std::vector<int> bits;
  int64_t bit = fileBit;
  while (static_cast<int64_t>(bits.size()) < count && bit / 8 < static_cast<int64_t>(file.size())) {
    if (bit % 8 == 0 && emulation(bit / 8)) {
      bit += 8;
      continue;
    }
    bits.push_back((file[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1);
    ++bit;
  }
  *spanned = bit - fileBit;
  return bits;
}

// Whether the bits are the value as u(n), ue(v) or se(v).
bool Encodes(const std::vector<int>& bits, int64_t value) {
  uint64_t fixed = 0;
  for (int b : bits) fixed = fixed << 1 | static_cast<uint64_t>(b);
  if (bits.size() <= 32 && static_cast<int64_t>(fixed) == value) return true;
  size_t zeros = 0;
  while (zeros < bits.size() && bits[zeros] == 0) ++zeros;
  if (bits.size() != 2 * zeros + 1) return false;
  uint64_t info = 0;
  for (size_t i = zeros + 1; i < bits.size(); ++i)
    info = info << 1 | static_cast<uint64_t>(bits[i]);
  const int64_t codeNum = static_cast<int64_t>((uint64_t{1} << zeros) - 1 + info);
  const int64_t signedValue = codeNum % 2 ? (codeNum + 1) / 2 : -(codeNum / 2);
  return codeNum == value || signedValue == value;
}

// Checks one element; returns the failure text or "".
std::string ReadBack(const std::vector<uint8_t>& file, int64_t header, int64_t firstBit,
                     int64_t bitCount, int64_t spanBits, int64_t value) {
  int64_t spanned = 0;
  const std::vector<int> bits = FileBits(file, header, header * 8 + firstBit, bitCount, &spanned);
  if (static_cast<int64_t>(bits.size()) != bitCount) return "past the end of the file";
  if (spanned != spanBits) return "spans " + std::to_string(spanned) + " bits";
  if (!Encodes(bits, value)) return "bits do not read " + std::to_string(value);
  return "";
}

std::vector<std::string> FixtureStreams() {
  std::vector<std::string> names;
  for (const char* dir : {"streams", "headers"})
    for (const auto& entry : std::filesystem::directory_iterator(kData + "/" + dir))
      if (entry.path().extension() == ".264")
        names.push_back(std::string(dir) + "/" + entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string CaseName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.size() - 4);
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

class ElementPositions : public testing::TestWithParam<std::string> {};

// Every element `info --fields` lists (the walker's log) reads back from the file.
TEST_P(ElementPositions, EveryLoggedElementReadsBackFromTheFile) {
  const std::string path = kData + "/" + GetParam();
  const std::vector<uint8_t> file = ReadFile(path);
  SilentReporter reporter;
  auto reader = NalReader::Open(path, NalReader::kAnnexB, reporter);
  HeaderWalker walker(*reader, true);
  HeaderWalkUnit unit;
  int checked = 0;
  while (walker.Next(unit)) {
    if (!unit.parsed) continue;
    const NalUnitBits bits =
        MakeNalUnitBits(*unit.nal, unit.headerPosition, walker.fields().entries());
    ASSERT_EQ(bits.elements.size(), walker.fields().entries().size());
    for (const ElementBits& e : bits.elements) {
      const std::string fault =
          ReadBack(file, unit.headerPosition, e.firstBit, e.bitCount, e.spanBits, e.value);
      ASSERT_EQ(fault, "") << e.label << " of the unit at " << unit.headerPosition;
      ++checked;
    }
  }
  EXPECT_GT(checked, 20);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ElementPositions, testing::ValuesIn(FixtureStreams()), CaseName);

// Counts the element items of a tree and checks each one's bits against the file.
void CheckTreeItems(const std::vector<uint8_t>& file, int64_t header, const TreeNode& node,
                    const std::string& where, int* items) {
  for (const TreeNode& child : node.children) {
    if (child.name != nullptr) {
      ASSERT_GE(child.firstBit, 0) << child.text << " in " << where;
      EXPECT_EQ(ReadBack(file, header, child.firstBit, child.bitCount, child.spanBits, child.value),
                "")
          << child.text << " in " << where;
      ++*items;
    }
    CheckTreeItems(file, header, child, where, items);
  }
}

// The trees the window shows: every element item of the slice trees of every picture and of
// the SPS and PPS trees finds its unit and reads back its value there. The fixtures cover
// reference list modifications and weights, scaling lists, MBAFF and field pictures, slice
// groups, several slices a picture and emulation prevention bytes inside header elements.
TEST(TreeItemBits, EveryElementItemReadsBackFromItsUnit) {
  for (const char* name : {"headers/main_b_weighted.264", "headers/high_mbaff_cqm.264",
                           "headers/conformance_fmo.264", "headers/conformance_paff_mbaff_cqm.264",
                           "streams/cabac_b_pyramid.264", "streams/p_slices.264"}) {
    const std::string path = kData + "/" + name;
    const std::vector<uint8_t> file = ReadFile(path);
    AnalysisSession session;
    ASSERT_NE(session.Open(path, 0, "/dev/null"), 0) << name;
    HeaderUnitFinder finder(path, 0);
    int items = 0;
    while (session.NextPicture() == 0) {
      for (const int fieldSel : {0, 2, 3}) {
        if (EngineGetSliceCount(&session, fieldSel) < 0) continue;
        const PictureHeaders picture = CurrentPictureHeaders(&session, fieldSel);
        const auto units = finder.Slices(picture.sliceOffset, picture.slices);
        HeaderTree tree = ShowSliceTree(picture.slices);
        AttachTreeBits(finder, HeaderTreeKind::kSlice, tree, picture, 0);
        for (size_t i = 0; i < units.size(); ++i) {
          ASSERT_TRUE(units[i]) << name << " slice " << i;
          CheckTreeItems(file, units[i]->headerPosition, tree[0].children[i], name, &items);
        }
      }
    }
    const ParameterSets* sets = EngineGetParameterSets(&session);
    for (const HeaderTreeKind kind : {HeaderTreeKind::kSps, HeaderTreeKind::kPps}) {
      HeaderTree tree = kind == HeaderTreeKind::kSps ? ShowSpsTree(*sets) : ShowPpsTree(*sets);
      AttachTreeBits(finder, kind, tree, {}, INT64_MAX);
      for (size_t root = 0; root < tree.size(); ++root) {
        const int path[] = {static_cast<int>(root)};
        const auto located = LocateTreeItem(finder, kind, tree, path, {});
        ASSERT_TRUE(located) << name;
        EXPECT_EQ(located->unit.nalUnitType, kind == HeaderTreeKind::kSps ? 7 : 8);
        CheckTreeItems(file, located->unit.headerPosition, tree[root], name, &items);
      }
    }
    EXPECT_GT(items, 40) << name;
  }
}

// LocateTreeItem finds the same bits as the tree attached as a whole, for an item deep in the
// second slice of a picture (the slices of one picture have equal headers but for their
// first macroblock, so the order of the search matters).
TEST(TreeItemBits, LocatedItemOfALaterSlice) {
  const std::string path = kData + "/streams/p_slices.264";
  AnalysisSession session;
  ASSERT_NE(session.Open(path, 0, "/dev/null"), 0);
  ASSERT_EQ(session.NextPicture(), 0);
  ASSERT_EQ(session.NextPicture(), 0);
  HeaderUnitFinder finder(path, 0);
  const PictureHeaders picture = CurrentPictureHeaders(&session, 0);
  ASSERT_GE(picture.slices.size(), 2u);
  HeaderTree tree = ShowSliceTree(picture.slices);
  AttachTreeBits(finder, HeaderTreeKind::kSlice, tree, picture, 0);
  const TreeNode& slice = tree[0].children[1];
  const auto qp = std::find_if(slice.children.begin(), slice.children.end(), [](const TreeNode& n) {
    return n.name != nullptr && std::string(n.name) == "slice_qp_delta";
  });
  ASSERT_NE(qp, slice.children.end());
  const int itemPath[] = {0, 1, static_cast<int>(qp - slice.children.begin())};
  const auto located = LocateTreeItem(finder, HeaderTreeKind::kSlice, tree, itemPath, picture);
  ASSERT_TRUE(located);
  EXPECT_EQ(located->firstBit, qp->firstBit);
  EXPECT_EQ(located->spanBits, qp->spanBits);
  const auto first = finder.Slices(picture.sliceOffset, std::span(picture.slices).first(1));
  ASSERT_TRUE(first[0]);
  EXPECT_GT(located->unit.headerPosition, first[0]->headerPosition);
}

// Every macroblock of a picture lies in a slice unit of that picture, found from the
// picture's first slice; SEI units are those in front of the picture's first slice, one per
// "sei_message" item of its SEI tree.
TEST(HeaderUnitFinder, MacroblocksAndSeiUnitsOfAPicture) {
  const std::string path = kData + "/streams/p_slices.264";
  AnalysisSession session;
  ASSERT_NE(session.Open(path, 0, "/dev/null"), 0);
  HeaderUnitFinder finder(path, 0);
  for (int n = 0; n < 3; ++n) ASSERT_EQ(session.NextPicture(), 0);
  const PictureHeaders picture = CurrentPictureHeaders(&session, 0);
  int width = 0, height = 0, format = 0;
  ASSERT_TRUE(EngineGetPictureFormat(&session, &width, &height, &format));
  for (int y = 0; y < height / 16; ++y) {
    for (int x = 0; x < width / 16; ++x) {
      const MbInfo info = EngineGetMbInfo(&session, x, y, kMbPositionAndCounts, 0);
      const auto unit = finder.UnitHolding(picture.sliceOffset, info.bitPosition / 8);
      ASSERT_TRUE(unit) << x << "," << y;
      EXPECT_EQ(unit->nalUnitType, 1);
      const int64_t bit = info.bitPosition - unit->headerPosition * 8;
      EXPECT_LT(bit + info.bits, static_cast<int64_t>(unit->bytes.size()) * 8 + 1);
    }
  }

  const std::string syntax = ProgramTempDir() + "/header_bits_sei.txt";
  const std::string sei = kData + "/headers/main_b_weighted.264";
  AnalysisSession withSei;
  ASSERT_NE(withSei.Open(sei, 0, syntax.c_str()), 0);
  HeaderUnitFinder seiFinder(sei, 0);
  ASSERT_EQ(withSei.NextPicture(), 0);
  HeaderTree tree;
  ASSERT_TRUE(ShowSeiTree(syntax, EngineGetSyntaxOffset(&withSei, 0), tree));
  const PictureHeaders first = CurrentPictureHeaders(&withSei, 0);
  const std::vector<NalUnitBits> units = seiFinder.SeiUnits(first.sliceOffset);
  ASSERT_FALSE(tree.empty());
  ASSERT_EQ(units.size(), tree[0].children.size());
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(units[0].nalUnitType, 6);
  const int messagePath[] = {0, 0, 0};
  const auto message = LocateTreeItem(seiFinder, HeaderTreeKind::kSei, tree, messagePath, first);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->firstBit, 8);  // the first message starts after the header byte
  EXPECT_GT(message->spanBits, 16);
}

// Every unit line of the NAL tree names the header position of a unit of its type.
TEST(TreeItemBits, NalTreeItemsGiveTheirUnits) {
  const std::string path = kData + "/streams/cabac_b_pyramid.264";
  AnalysisSession session;
  NalTree nalTree;
  session.SetNalCallback([&](const NalEvent& e) { nalTree.AddNalEvent(e); });
  ASSERT_NE(session.Open(path, 0, "/dev/null"), 0);
  while (session.NextPicture() == 0) {
  }
  HeaderUnitFinder finder(path, 0);
  const HeaderTree& tree = nalTree.tree();
  ASSERT_EQ(tree.size(), 1u);
  int units = 0;
  for (size_t picture = 0; picture < tree[0].children.size(); ++picture) {
    for (size_t u = 0; u < tree[0].children[picture].children.size(); ++u) {
      const std::string& text = tree[0].children[picture].children[u].text;
      const int itemPath[] = {0, static_cast<int>(picture), static_cast<int>(u)};
      const auto located = LocateTreeItem(finder, HeaderTreeKind::kNal, tree, itemPath, {});
      ASSERT_TRUE(located) << text;
      EXPECT_EQ(located->firstBit, -1);
      const std::string position = ", Pos: " + std::to_string(located->unit.headerPosition) + "(";
      EXPECT_NE(text.find(position), std::string::npos) << text;
      EXPECT_EQ(text.rfind(std::string("NAL Type: ") + NalTypeName(located->unit.nalUnitType), 0),
                0u)
          << text;
      ++units;
    }
  }
  EXPECT_GE(units, 10);
  const int pictureItem[] = {0, 1};
  EXPECT_FALSE(LocateTreeItem(finder, HeaderTreeKind::kNal, tree, pictureItem, {}));
}

// Walks the items of a tree depth first with their paths.
void ForEachItem(const std::vector<TreeNode>& nodes, std::vector<int>& path,
                 const std::function<void(const TreeNode&, const std::vector<int>&)>& visit) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    path.push_back(static_cast<int>(i));
    visit(nodes[i], path);
    ForEachItem(nodes[i].children, path, visit);
    path.pop_back();
  }
}

// The SEI tree: every message item gives its message's bytes (starting with its payloadType
// byte), and the element lines of the payloads that were read with their bits read back
// their values from the file.
TEST(TreeItemBits, SeiTreeItemsGiveTheirMessagesAndElements) {
  const std::string path = kData + "/sei/hrd_pic_struct.264";
  const std::vector<uint8_t> file = ReadFile(path);
  const std::string syntax = ProgramTempDir() + "/header_bits_sei_tree.txt";
  AnalysisSession session;
  ASSERT_NE(session.Open(path, 0, syntax.c_str()), 0);
  HeaderUnitFinder finder(path, 0);
  int messages = 0, elements = 0, picStructs = 0;
  while (session.NextPicture() == 0) {
    HeaderTree tree;
    ASSERT_TRUE(ShowSeiTree(syntax, EngineGetSyntaxOffset(&session, 0), tree));
    const PictureHeaders picture = CurrentPictureHeaders(&session, 0);
    std::vector<int> itemPath;
    ForEachItem(tree, itemPath, [&](const TreeNode& item, const std::vector<int>& at) {
      if (at.size() < 3) return;
      const auto located = LocateTreeItem(finder, HeaderTreeKind::kSei, tree, at, picture);
      ASSERT_TRUE(located) << item.text;
      if (at.size() == 3) {
        ASSERT_GE(located->firstBit, 8) << item.text;
        EXPECT_EQ(located->firstBit % 8, 0);
        ++messages;
        return;
      }
      if (located->firstBit < 0) return;  // a value the parser did not read through its log
      const size_t arrow = item.text.find(" <- ");
      ASSERT_NE(arrow, std::string::npos) << item.text;
      const int64_t value = std::stoll(item.text.substr(0, arrow));
      int64_t spanned = 0;
      const std::vector<int> bits = FileBits(file, located->unit.headerPosition,
                                             located->unit.headerPosition * 8 + located->firstBit,
                                             located->spanBits, &spanned);
      // The span holds no emulation prevention byte in this fixture: all its bits are the value's.
      EXPECT_TRUE(Encodes(bits, value)) << item.text;
      ++elements;
      picStructs += item.text.find("<- pic_struct") != std::string::npos;
    });
  }
  EXPECT_GT(messages, 10);
  EXPECT_GT(elements, 20);
  EXPECT_GT(picStructs, 5);
}

// A unit with an emulation prevention byte inside an element: positions map both ways and the
// element spans the removed byte.
TEST(NalUnitBits, EmulationPreventionByteInsideAnElement) {
  // Header 0x67, RBSP bytes 0x12 0x00 0x00 [0x03] 0x01 0x80.
  const uint8_t raw[] = {0x67, 0x12, 0x00, 0x00, 0x03, 0x01, 0x80};
  NalUnit nal;
  ASSERT_GT(LoadNalUnit(raw, sizeof raw, nal), 0);
  const FieldEntry fields[] = {{"a", -1, -1, 0x12, 0, 8}, {"b", -1, -1, 1, 8, 24}};
  const NalUnitBits unit = MakeNalUnitBits(nal, 100, fields);
  EXPECT_EQ(unit.bytes, std::vector<uint8_t>(std::begin(raw), std::end(raw)));
  EXPECT_EQ(unit.emulationBytes, std::vector<int>{4});
  EXPECT_TRUE(unit.IsEmulationByte(4));
  EXPECT_FALSE(unit.IsEmulationByte(3));
  ASSERT_EQ(unit.elements.size(), 2u);
  EXPECT_EQ(unit.elements[0].firstBit, 8);
  EXPECT_EQ(unit.elements[1].firstBit, 16);
  EXPECT_EQ(unit.elements[1].bitCount, 24);
  EXPECT_EQ(unit.elements[1].spanBits, 32);
  EXPECT_EQ(unit.UnitBit(24), 40);  // RBSP byte 3 (0x01) follows the emulation byte
  EXPECT_EQ(unit.RbspBit(40), 24);
  EXPECT_EQ(unit.RbspBit(33), 24);  // inside the emulation byte: the bit that follows it
  EXPECT_EQ(unit.RbspBit(3), 0);    // the header byte
  const auto inByte4 = unit.ElementsInBytes(4, 4);
  ASSERT_EQ(inByte4.size(), 1u);
  EXPECT_EQ(inByte4[0]->label, "b");
  EXPECT_EQ(unit.ElementsInBytes(0, 6).size(), 2u);
  EXPECT_TRUE(unit.ElementsInBytes(6, 6).empty());
}

// `headers --with-bits` writes each element's first bit and bit count after its item; the
// SPS tree without --picture shows the sets read last in the stream.
TEST(HeadersWithBits, ElementLinesCarryTheirBits) {
  const std::string out = ProgramTempDir() + "/with_bits.txt";
  for (const char* tree : {"sps", "slice --picture 2"}) {
    const std::string command = std::string(KELO_CLI_PATH) + " headers " + kData +
                                "/streams/cabac_b_pyramid.264 --with-bits --tree " + tree + " -o " +
                                out + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::string(tree) == "sps") {
      EXPECT_NE(text.find("    +  77 <- profile_idc [bit 8, 8 bits]\n"), std::string::npos);
      EXPECT_NE(text.find("+   1 <- num_units_in_tick [bit 67, 32 bits]\n"), std::string::npos);
    } else {
      EXPECT_NE(text.find("    +   0 <- first_mb_in_slice [bit 8, 1 bits]\n"), std::string::npos);
      EXPECT_NE(text.find("+   6 <- slice_type [bit 9, 5 bits]\n"), std::string::npos);
    }
    EXPECT_EQ(text.find("if(pic_order_cnt_type == 0) [bit"), std::string::npos);
  }
}

}  // namespace
}  // namespace kelo
