/*
 * Describes one selected macroblock as readable text: its position, type and raw bytes, its
 * prediction modes or motion, its reference lists and its deblocking strengths. The four text
 * functions fetch their own record from the engine, return a fixed sentence when its marker field
 * is negative, and otherwise collect lines in a BoundedText with a capacity of their own. Motion
 * and references are indexed by list, then by row and column of the 4x4 block, so the partition
 * helpers mainly turn partition numbers and sizes into those indices. Nothing is kept between
 * calls.
 */
#include "ui/text/mb_info_text.h"

#include <algorithm>
#include <cstdint>

#include "engine/accessors.h"
#include "engine/mb_type_tables.h"
#include "engine/names.h"
#include "ui/text/bounded_text.h"
#include "ui/text/container_position_text.h"

namespace kelo {

namespace {

constexpr int kPredL1 = 3;
constexpr int kBiPred = 4;

// Which parts of the record to request. The first mask leaves out modes and motion, which
// MbInfoText does not print; a text that reads intraModes, mv or ref needs the second.
constexpr int kParts5 = kMbPartitions | kMbPositionAndCounts;
constexpr int kParts7 = kMbPartitions | kMbModesAndMotion | kMbPositionAndCounts;

// Binary digits of a value without leading zeros ("0" for 0).
std::string Binary(uint32_t value) {
  std::string digits;
  // The body runs once before the test, which is what gives 0 its digit. For 6 the bits come out
  // as 0, 1, 1 and each goes to the front, giving "110".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (value & 1)));
    value >>= 1;
  } while (value != 0);
  return digits;
}

// Zero is shown as "##" in the motion lines and in the reference lists alike.
std::string DecodingNumberText(int number) {
  return number == 0 ? std::string("##") : std::to_string(number);
}

void AppendHeading(BoundedText& t, const AnalysisSession* s, const MbSelection& mb) {
  t.Append("==== MB %d(%d, %d) ====\r\n", EngineMbAddress(s, mb.mbX, mb.mbY, mb.fieldSel), mb.mbX,
           mb.mbY);
}

// The type line; `typeWord` is "MB Type" or "MB type" for the types without an NxN name.
void AppendTypeLine(BoundedText& t, const MbInfo& info, const char* typeWord) {
  // These are the two types whose modes AppendIntraModes lists per 4x4 block (9) and per 8x8 block
  // (13).
  if (info.mbType == 9 || info.mbType == 13) {
    t.Append("    MB Type\t: %s\r\n", EngineIntraNxNName(info.mbType));
  } else {
    t.Append("    %s\t: %s\r\n", typeWord,
             EngineMbTypeName(info.sliceType, info.rawMbType, info.mbType));
  }
}

void AppendSubblockTypes(BoundedText& t, const MbInfo& info) {
  static constexpr const char* kBorder = "       +-----------------+----------------+\r\n";
  t.Append("    Subblock Type: \r\n");
  // Quadrants are numbered by rows: 0 and 1 fill the upper line of the table, 2 and 3 the lower
  // one.
  for (int row = 0; row < 2; ++row) {
    t.Append("%s", kBorder);
    t.Append("       |%15s  |",
             EngineSubMbTypeName(info.sliceType, info.quadrant[2 * row].rawSubMbType));
    t.Append("%15s |\r\n",
             EngineSubMbTypeName(info.sliceType, info.quadrant[2 * row + 1].rawSubMbType));
  }
  t.Append("%s", kBorder);
}

void AppendModeCell(BoundedText& t, int mode) {
  // The width of 13 fits the longest name, "DiagDownRight", so the columns line up. A mode out of
  // range still shows its number, with a blank name.
  t.Append("(%d)%-13s ", mode, IntraNxNModeName(mode));
}

void AppendChromaLines(BoundedText& t, const MbInfo& info) {
  t.Append("\r\n");
  t.Append("    U/V are (%d)%s\r\n", info.chromaPredMode, ChromaPredModeName(info.chromaPredMode));
}

void AppendIntraModes(BoundedText& t, const MbInfo& info) {
  t.Append("++++ Intra Mode Info ++++\r\n");
  switch (info.mbType) {
    case 9:
      t.Append("    Y is Intra4x4PredMode\r\n");
      for (int row = 0; row < 4; ++row) {
        t.Append("    ");
        for (int col = 0; col < 4; ++col) AppendModeCell(t, info.intraModes[row][col]);
        t.Append("\r\n");
      }
      AppendChromaLines(t, info);
      break;
    case 13:
      // The four 8x8 blocks in raster order, each read at its top-left 4x4 block.
      t.Append("    Y is Intra8x8PredMode\r\n");
      for (int row = 0; row < 2; ++row) {
        t.Append("    ");
        // Row 1, column 0 reads intraModes[2][0], for example.
        for (int col = 0; col < 2; ++col) AppendModeCell(t, info.intraModes[2 * row][2 * col]);
        t.Append("\r\n");
      }
      AppendChromaLines(t, info);
      break;
    case 10:
      t.Append("    Y is Intra16x16PredMode\r\n");
      t.Append("    mode: (%d)%s\r\n", info.intra16x16PredMode,
               Intra16x16ModeName(info.intra16x16PredMode));
      AppendChromaLines(t, info);
      break;
    // I_PCM carries raw samples instead of a prediction, so there is no chroma mode to print
    // either.
    case 14:
      t.Append("    I_PCM mode\r\n");
      break;
    default:
      AppendChromaLines(t, info);
      break;
  }
}

// Direct counts as using both lists, although a direct block may refer to just one of them;
// AppendQuadrant therefore also checks refIdx.
bool UsesList(int predMode, int list) {
  if (predMode == kBiPred || predMode == kInfoDirect) return true;
  return predMode == (list == 0 ? kInfoPredL0 : kPredL1);
}

// One partition of a macroblock with fewer than four.
void AppendPartition(BoundedText& t, const MbInfo& info, int part) {
  // Sizes and positions are in units of 8 samples. For 16x8, w = 2 gives one partition per row, so
  // part 1 lies at (0, 1); for 8x16, w = 1 gives two per row and part 1 lies at (1, 0). The inner
  // max keeps a width below 8 from dividing by zero.
  const int w = info.mbPartWidth / 8;
  const int h = info.mbPartHeight / 8;
  const int perRow = std::max(1, 2 / std::max(1, w));
  const int x = (part % perRow) * w;
  const int y = (part / perRow) * h;
  const int mode = info.mbPartPredMode[std::min(part, 1)];
  // Any other mode, direct included, prints nothing, not even the position line.
  if (mode != kInfoPredL0 && mode != kPredL1 && mode != kBiPred) return;
  t.Append("\r\nPos(%d, %d): \r\n", x, y);
  for (int list = 0; list < 2; ++list) {
    if (!UsesList(mode, list)) continue;
    // Doubling turns 8-sample units into 4x4 block indices: the partition at (0, 1) is read at row
    // 2, column 0.
    const int* mv = info.mv[list][2 * y][2 * x];
    const MbRefInfo& ref = info.ref[list][2 * y][2 * x];
    t.Append("    L%d=MV(%2d,%2d),POC:%2d,refIdx:%d,DecNo:%s\r\n", list, mv[0], mv[1], ref.poc,
             ref.refIdx, DecodingNumberText(ref.decodingNumber).c_str());
  }
}

void AppendQuadrant(BoundedText& t, const MbInfo& info, int q) {
  t.Append("\r\nBlock(%d, %d): \r\n", q % 2, q / 2);
  const MbQuadrantInfo& quad = info.quadrant[q];
  // The same layout as in AppendPartition, in units of 4 samples inside the quadrant: 8x4 parts
  // lie at (0, 0) and (0, 1), 4x8 parts at (0, 0) and (1, 0). The lower bound of 1 keeps perRow
  // from dividing by zero.
  const int w = std::max(1, quad.subMbPartWidth / 4);
  const int h = std::max(1, quad.subMbPartHeight / 4);
  const int perRow = std::max(1, 2 / w);
  for (int part = 0; part < quad.numSubMbPart; ++part) {
    const int col = (part % perRow) * w;
    const int row = (part / perRow) * h;
    // A part count too large for the part size would run out of the quadrant: part 1 of size 8x8
    // gets row 2, which in the lower quadrants is past the last block row.
    if (row > 1) break;
    for (int list = 0; list < 2; ++list) {
      if (!UsesList(quad.subMbPredMode, list)) continue;
      // Quadrant 3 with row 0 and column 1 gives block row 2, column 3 of the macroblock.
      const int by = 2 * (q / 2) + row;
      const int bx = 2 * (q % 2) + col;
      const MbRefInfo& ref = info.ref[list][by][bx];
      // A negative index means that the block has no reference in this list, so there is no vector
      // to show.
      if (ref.refIdx < 0) continue;
      const int* mv = info.mv[list][by][bx];
      t.Append("  (%d,%d) L%d=MV(%2d,%2d),POC:%2d,refIdx:%d,DecNo: %s\r\n", col, row, list, mv[0],
               mv[1], ref.poc, ref.refIdx, DecodingNumberText(ref.decodingNumber).c_str());
    }
  }
}

void AppendInterInfo(BoundedText& t, const MbInfo& info) {
  t.Append("****** Inter Info ******\r\n");
  // With four partitions each quadrant has its own mode and split, so they are printed from the
  // quadrant records. Otherwise there are at most two partitions, and a count of 0 leaves just the
  // heading.
  if (info.numMbPart == 4) {
    for (int q = 0; q < 4; ++q) AppendQuadrant(t, info, q);
    return;
  }
  for (int part = 0; part < std::min(info.numMbPart, 2); ++part) AppendPartition(t, info, part);
}

// The raw bytes of the macroblock, four to a line.
void AppendData(BoundedText& t, const MbInfo& info, const StreamBytes* data) {
  t.Append("\r\n+++++++ Data +++++++");
  const int64_t first = info.bitPosition / 8;
  // The bits before the start in the first byte are counted in, then the sum is rounded up:
  // position 1003 with 20 bits gives (3 + 20 + 7) / 8 = 3 bytes from byte 125. The outer bytes can
  // also hold bits of the neighbours.
  const int64_t count = ((info.bitPosition % 8) + info.bits + 7) / 8;
  // Six characters a byte: what the text can hold bounds the read.
  uint8_t bytes[kMbInfoCapacity / 6 + 1];
  // The clamp also turns a negative count into 0. Without a data source nothing is read and the
  // heading stands alone.
  const size_t wanted = static_cast<size_t>(std::clamp<int64_t>(count, 0, sizeof bytes));
  const size_t got = data != nullptr ? data->Read(first, bytes, wanted) : 0;
  for (size_t i = 0; i < got; ++i) {
    if (i % 4 == 0) t.Append("\r\n    ");
    t.Append("0x%02x, ", bytes[i]);
  }
}

}  // namespace

// Like the two lookups below, gives an empty string and not null for an unknown mode, so the
// result can go straight to a %s.
const char* IntraNxNModeName(int mode) {
  static constexpr const char* kNames[] = {"Vertical",     "Horizontal",    "DC",
                                           "DiagDownLeft", "DiagDownRight", "VertRight",
                                           "HorizDown",    "VertLeft",      "HorizUp"};
  return mode >= 0 && mode <= 8 ? kNames[mode] : "";
}

const char* Intra16x16ModeName(int mode) {
  static constexpr const char* kNames[] = {"16x16 Vertical", "16x16 Horizontal", "16x16 DC",
                                           "16x16 Plane"};
  return mode >= 0 && mode <= 3 ? kNames[mode] : "";
}

const char* ChromaPredModeName(int mode) {
  static constexpr const char* kNames[] = {"8x8 Chroma DC", "8x8 Chroma Horizontal",
                                           "8x8 Chroma Vertical", "8x8 Chroma Plane"};
  return mode >= 0 && mode <= 3 ? kNames[mode] : "";
}

std::string MbInfoText(const AnalysisSession* s, const MbSelection& mb, const StreamBytes* data) {
  const MbInfo info = EngineGetMbInfo(s, mb.mbX, mb.mbY, kParts5, mb.fieldSel);
  if (info.mbX < 0) return "Info not available.";
  BoundedText t(kMbInfoCapacity);
  AppendHeading(t, s, mb);
  const std::string losses = MbLossText(s, mb.fieldSel, mb.mbX, mb.mbY);
  // Bit 7 of the slice number marks a concealed macroblock. Its text ends after the loss lines,
  // before any of the fields below are printed.
  if (info.sliceNum & 0x80) {
    t.Append("    Concealed MB for data loss.\r\n");
    t.Append("%s", losses.c_str());
    return t.Take();
  }
  t.Append("%s", losses.c_str());
  t.Append("    Location\t: (%d, %d)\r\n", 16 * mb.mbX, 16 * mb.mbY);
  t.Append("    Slice No.\t: %d\r\n", info.sliceNum);
  t.Append("    Slice Type\t: %s\r\n", EngineSliceTypeName(info.sliceType));
  // Bit 2 marks an MBAFF macroblock, bit 0 field coding and bit 1 the bottom field: 4 prints
  // "Frame", 5 "Top Field" and 7 "Bottom Field". Without bit 2 the line is left out.
  if (info.fieldBits & 4) {
    t.Append("    Coding Type\t: ");
    if (info.fieldBits & 1) {
      t.Append("%s Field", info.fieldBits & 2 ? "Bottom" : "Top");
    } else {
      t.Append("Frame");
    }
    t.Append("(MBAFF)\r\n");
  }
  AppendTypeLine(t, info, "MB type");
  // The number after the colon is the bit within the byte, with 7 as the most significant:
  // position 1003 is byte 125, bit 3 from the top, shown as 0x7D:4.
  t.Append("    File Pos\t: 0x%llX:%d\r\n", static_cast<unsigned long long>(info.bitPosition / 8),
           7 - static_cast<int>(info.bitPosition % 8));
  if (const ContainerPositions* positions = s->containerPositions()) {
    const std::string place =
        BytePositionText(*positions, static_cast<uint64_t>(info.bitPosition / 8));
    if (!place.empty()) t.Append("    Container Pos\t: %s\r\n", place.c_str());
  }
  t.Append("    Bit Number\t: %d\r\n", info.bits);
  t.Append("    QP\t\t: %d\r\n", info.qp);
  t.Append("    QPC\t\t: %d, %d\r\n", info.qpCb, info.qpCr);
  // For Intra 16x16 the coded block pattern is part of the macroblock type, so it gets no line of
  // its own. For other types 47 prints as 47(101111, with L:0xF, C: 2).
  if (info.mbType != 10) {
    const uint32_t cbp = static_cast<uint32_t>(info.cbp);
    t.Append("    CBP\t\t: %u(%s, with L:0x%X, C: %u)\r\n", cbp, Binary(cbp).c_str(), cbp & 15,
             (cbp >> 4) & 15);
  }
  // A macroblock that takes no bits gets no data section at all, heading included.
  if (info.bits != 0) AppendData(t, info, data);
  return t.Take();
}

std::string PredInfoText(const AnalysisSession* s, const MbSelection& mb) {
  const MbInfo info = EngineGetMbInfo(s, mb.mbX, mb.mbY, kParts7, mb.fieldSel);
  if (info.mbX < 0) return "Info not available.";
  BoundedText t(kPredInfoCapacity);
  AppendHeading(t, s, mb);
  t.Append("    Location\t: (%d, %d), \r\n", 16 * mb.mbX, 16 * mb.mbY);
  t.Append("    Slice No.\t: %d\r\n", info.sliceNum);
  t.Append("    Slice Type\t: %s\r\n", EngineSliceTypeName(info.sliceType));
  AppendTypeLine(t, info, "MB Type");
  t.Append("    NumMbPart\t: %d\r\n", info.numMbPart);
  t.Append("    MbPartSize\t: (%d, %d)\r\n", info.mbPartWidth, info.mbPartHeight);
  if (info.mbType == 8 || info.mbType == 4) AppendSubblockTypes(t, info);
  t.Append("\r\n");
  // The record holds either intra modes or motion that mean something, so just one of the two
  // sections follows.
  if (EngineIsIntraMbInfo(info)) {
    AppendIntraModes(t, info);
  } else {
    AppendInterInfo(t, info);
  }
  return t.Take();
}

std::string RefListText(const AnalysisSession* s, const MbSelection& mb) {
  // Element 0 is the entry count, followed by up to 32 entries.
  int lists[2][33];
  EngineGetMbRefList(s, 0, mb.fieldSel, mb.mbX, mb.mbY, lists[0]);
  // List 0 alone decides whether the lists are available; a negative count in list 1 is clamped
  // below and prints no entries.
  if (lists[0][0] < 0) return "Not Available\r\n";
  EngineGetMbRefList(s, 1, mb.fieldSel, mb.mbX, mb.mbY, lists[1]);
  BoundedText t(kRefListCapacity);
  t.Append("==== frame %d ref frame list ====\r\n\r\n", EngineGetCurrentNumber(s));
  for (int k = 0; k < 2; ++k) {
    const int count = std::clamp(lists[k][0], 0, 32);
    t.Append("list%d with %d entries\r\n", k, lists[k][0]);
    if (count == 0) continue;
    t.Append("-POC Order: ");
    // An entry packs two numbers: the POC in the upper 16 bits and the decoding number in the
    // lower 16. The cast keeps the POC's sign, so 0xFFFE0005 gives POC -2 and decoding number 5.
    for (int i = 1; i <= count; ++i) t.Append("%2d, ", static_cast<int16_t>(lists[k][i] >> 16));
    t.Append("\r\n-Dec Order: ");
    for (int i = 1; i <= count; ++i)
      t.Append("%2s, ", DecodingNumberText(lists[k][i] & 0xFFFF).c_str());
    t.Append("\r\n\r\n");
  }
  return t.Take();
}

std::string BsInfoText(const AnalysisSession* s, const MbSelection& mb) {
  const MbStrengthsInfo bs = EngineGetMbStrengths(s, mb.mbX, mb.mbY, mb.fieldSel);
  if (bs.outputNumber < 0) return "BS info not available\r\n";
  BoundedText t(kBsInfoCapacity);
  t.Append("==== MB Strength  ====\r\n");
  t.Append("MB %3d(%3d, %3d), frame %d\r\n", EngineMbAddress(s, mb.mbX, mb.mbY, mb.fieldSel),
           mb.mbX, mb.mbY, bs.outputNumber);
  t.Append("FilterOffsetA: %d, \r\nFilterOffsetB: %d\r\n", bs.filterOffsetA, bs.filterOffsetB);
  // With the 8x8 transform just edges 0 and 2 are listed, with their values in groups of 8;
  // otherwise all four edges are, in groups of 4.
  const int group = bs.transform8x8 ? 8 : 4;
  const int step = bs.transform8x8 ? 2 : 1;
  for (int direction = 0; direction < 2; ++direction) {
    t.Append(direction == 0 ? "\r\nVertical edges: \r\n" : "\r\nHorizental edges: \r\n");
    for (int edge = 0; edge < 4; edge += step) {
      t.Append("%c Edge%d: |", direction == 0 ? 'V' : 'H', edge);
      // The 128 values are ordered by direction, edge and position along the edge: horizontal edge
      // 2 starts at 16 * (4 + 2) = 96.
      const uint8_t* strengths = bs.strengths + 16 * (4 * direction + edge);
      for (int i = 0; i < 16; ++i) {
        // Entries of 255 hold no strength and are skipped, so an edge made up of them shows its
        // label alone.
        if (strengths[i] == 255) continue;
        // The mask finds the last value of a group and needs a power of two: a bar follows i = 3,
        // 7, 11 and 15 for groups of 4, and i = 7 and 15 for groups of 8.
        t.Append((i & (group - 1)) == group - 1 ? "%d | " : "%d, ", strengths[i]);
      }
      t.Append("\r\n");
    }
  }
  return t.Take();
}

}  // namespace kelo
