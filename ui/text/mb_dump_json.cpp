/*
 * Writes the engine's records of a macroblock as one JSON object, appending to a single string.
 * Nested objects are separate writers on that same string: the outer writer puts the key, then an
 * inner one fills in the value and must be closed before the outer one goes on. Parts that do not
 * apply are written as null so that their key stays, while an unavailable macroblock ends its
 * object early.
 */
#include "ui/text/mb_dump_json.h"

#include <optional>

#include "engine/accessors.h"
#include "ui/text/container_position_text.h"
#include "ui/text/json_object.h"
#include "ui/text/mb_dump.h"

namespace kelo {

namespace {

void AppendIntra(std::string& out, const MbInfo& info) {
  JsonObject o(out);
  o.Int("intra16x16PredMode", info.intra16x16PredMode);
  // The 4x4 grid goes out as a flat list by rows, so the mode of row 2, column 1 is entry 9.
  o.IntArray("intraModes", &info.intraModes[0][0], 16);
  o.Int("chromaPredMode", info.chromaPredMode);
  o.Close();
}

void AppendInter(std::string& out, const MbInfo& info) {
  JsonObject o(out);
  // The flat order is list, block row, block column, component: list 1, row 2, column 3 starts at
  // 32 + 2 * 11 = 54 of the 64 numbers.
  o.IntArray("mv", &info.mv[0][0][0][0], 2 * 16 * 2);
  int refs[2 * 16 * 4];
  int* r = refs;
  for (int l = 0; l < 2; ++l) {
    for (int b = 0; b < 16; ++b) {
      // Blocks count by rows, so b = 6 is row 1, column 2; with four numbers a block, its list 1
      // entry starts at 4 * (16 + 6) = 88.
      const MbRefInfo& ref = info.ref[l][b / 4][b % 4];
      *r++ = ref.poc;
      *r++ = ref.decodingNumber;
      *r++ = ref.refIdx;
      *r++ = ref.ownDecodingNumber;
    }
  }
  o.IntArray("ref", refs, 2 * 16 * 4);
  o.Close();
}

void AppendQuadrants(std::string& out, const MbInfo& info) {
  out += '[';
  for (int q = 0; q < 4; ++q) {
    if (q) out += ',';
    const MbQuadrantInfo& quad = info.quadrant[q];
    // A new writer per quadrant starts with no comma due; the commas between the array's objects
    // are written by hand above.
    JsonObject o(out);
    o.Int("numSubMbPart", quad.numSubMbPart);
    o.Int("rawSubMbType", quad.rawSubMbType);
    o.Int("subMbPredMode", quad.subMbPredMode);
    o.Int("subMbPartWidth", quad.subMbPartWidth);
    o.Int("subMbPartHeight", quad.subMbPartHeight);
    o.Close();
  }
  out += ']';
}

void AppendStrengths(std::string& out, const MbStrengthsInfo& bs) {
  if (bs.outputNumber < 0) {
    out += "null";
    return;
  }
  JsonObject o(out);
  // Two directions of four edges with 16 values each; entries of 255, which the text view leaves
  // out, are kept here.
  o.IntArray("bS", bs.strengths, 128);
  o.Int("transform8x8", bs.transform8x8);
  o.Int("filterOffsetA", bs.filterOffsetA);
  o.Int("filterOffsetB", bs.filterOffsetB);
  o.Close();
}

}  // namespace

std::string MbInfoJson(const AnalysisSession* s, int fieldSel, int mbX, int mbY) {
  const MbInfo info = EngineGetMbInfo(
      s, mbX, mbY, kMbPartitions | kMbModesAndMotion | kMbPositionAndCounts, fieldSel);
  std::string out;
  JsonObject o(out);
  o.Int("picture", EngineGetCurrentNumber(s));
  o.Int("fieldSel", fieldSel);
  o.Int("mbX", mbX);
  o.Int("mbY", mbY);
  o.Int("address", EngineMbAddress(s, mbX, mbY, fieldSel));
  o.Key("available");
  out += info.mbX >= 0 ? "true" : "false";
  if (info.mbX < 0) {
    o.Close();
    return out;
  }
  o.Int("sliceNum", info.sliceNum);
  o.Int("sliceType", info.sliceType);
  o.Int("fieldBits", info.fieldBits);
  o.Int("cbp", info.cbp);
  o.Int("rawMbType", info.rawMbType);
  o.Int("mbType", info.mbType);
  o.Int("numMbPart", info.numMbPart);
  o.Int("mbPartWidth", info.mbPartWidth);
  o.Int("mbPartHeight", info.mbPartHeight);
  o.IntArray("mbPartPredMode", info.mbPartPredMode, 2);
  o.Int("cbpChroma", info.cbpChroma);
  o.Int("cbpLuma", info.cbpLuma);
  o.Int("bits", info.bits);
  o.Int("bitPosition", info.bitPosition);
  const ContainerPositions* positions = s->containerPositions();
  // The position is cut to its byte: bit 1003 lies in byte 125. Without container positions, or
  // when the byte has no place in them, the value below is null.
  const std::optional<ContainerPlace> place =
      positions ? positions->Locate(static_cast<uint64_t>(info.bitPosition / 8)) : std::nullopt;
  o.Key("containerPosition");
  if (place) {
    JsonObject p(out);
    p.Int("fileOffset", static_cast<long long>(place->fileOffset));
    p.Int("item", place->item);
    p.Int("group", place->group);
    p.Int("counter", place->counter);
    p.String("text", BytePositionText(*positions, static_cast<uint64_t>(info.bitPosition / 8)));
    p.Close();
  } else {
    out += "null";
  }
  o.Int("qp", info.qp);
  o.Int("qpCb", info.qpCb);
  o.Int("qpCr", info.qpCr);
  o.Int("lfDisableIdc", info.lfDisableIdc);
  // Exactly one of "intra" and "inter" is null; the quadrants are written in either case.
  const bool intra = EngineIsIntraMbInfo(info) != 0;
  o.Key("intra");
  if (intra) {
    AppendIntra(out, info);
  } else {
    out += "null";
  }
  o.Key("inter");
  if (intra) {
    out += "null";
  } else {
    AppendInter(out, info);
  }
  o.Key("quadrants");
  AppendQuadrants(out, info);
  o.Key("strengths");
  AppendStrengths(out, EngineGetMbStrengths(s, mbX, mbY, fieldSel));
  o.Close();
  return out;
}

void WriteMbInfoJsonLines(const AnalysisSession* s, int fieldSel, const TextSink& sink) {
  int widthMbs = 0;
  int heightMbs = 0;
  ViewSizeInMbs(s, fieldSel, &widthMbs, &heightMbs);
  // Rows are the outer loop here and columns in the text dump, so the two outputs list the
  // macroblocks in different orders.
  for (int mbY = 0; mbY < heightMbs; ++mbY) {
    for (int mbX = 0; mbX < widthMbs; ++mbX) sink(MbInfoJson(s, fieldSel, mbX, mbY) + '\n');
  }
}

std::string MbInfoJsonLines(const AnalysisSession* s, int fieldSel) {
  std::string out;
  WriteMbInfoJsonLines(s, fieldSel, [&out](std::string_view line) { out += line; });
  return out;
}

}  // namespace kelo
