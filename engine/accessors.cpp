/*
 * Answers queries about the session's current picture: sample views, macroblock details, parameter
 * sets and statistics. A query first picks the frame or one of its fields, and where analysis data
 * is needed it refuses derived records, which have none of their own. A macroblock position is
 * then turned into an address, which indexes the parallel per-macroblock arrays of the analysis.
 * Lookups that fail give a default structure, null, 0 or -1. Rebuilt stages, difference pictures
 * and 8-bit copies are obtained on demand, so even a query on a const session can fill caches.
 */
#include "engine/accessors.h"

#include <algorithm>
#include <cstring>

#include "decoder/dpb.h"
#include "engine/mb_type_tables.h"
#include "macroblock/stage_rebuild.h"
#include "macroblock/transform.h"

namespace kelo {

namespace {

// The planes of stage 1 to 3 of an analysed record of the session: the Predicted stage as
// captured, the Pre-LoopFilter and Residual stages rebuilt on first use and counted by the ring.
const PictureAnalysis::StagePlanes& StagePlanesOf(const AnalysisSession* s, const PictureRecord& r,
                                                  int stage) {
  if (stage == kStagePredicted) return r.analysis->predicted;
  size_t made = 0;
  const PictureAnalysis::StagePlanes& planes = RebuiltStage(
      *r.picture, *r.analysis, stage == kStagePreLoopFilter ? kPreLoopFilterStage : kResidualStage,
      r.picture->chromaFormatIdc, &made);
  // The count stays 0 when the planes existed already, so the ring is told of them just once.
  if (made != 0) s->ring().CountRebuilt(&r, static_cast<int64_t>(made));
  return planes;
}

// Any other value of fieldSel selects the current record itself. A field that the record does not
// hold gives null, so callers have to test the result.
const PictureRecord* SelectRecord(const AnalysisSession* s, int fieldSel) {
  if (s == nullptr || s->current() == nullptr) return nullptr;
  const PictureRecord* r = s->current();
  if (fieldSel == kFieldSelTop) return r->topField.get();
  if (fieldSel == kFieldSelBottom) return r->bottomField.get();
  return r;
}

// The selected record when it has analysis data of its own.
const PictureRecord* Analysed(const AnalysisSession* s, int fieldSel) {
  // The test for derived records protects the callers, which use the analysis pointer without
  // checking it.
  const PictureRecord* r = SelectRecord(s, fieldSel);
  return r != nullptr && !r->derived() ? r : nullptr;
}

int AddressOf(const DecodedPicture& p, int mbX, int mbY) {
  // The maximum avoids a division by zero for a picture without a width; the range test below then
  // refuses every position.
  const int heightInMbs = p.picSizeInMbs / std::max(1, p.picWidthInMbs);
  if (mbX < 0 || mbY < 0 || mbX >= p.picWidthInMbs || mbY >= heightInMbs) return -1;
  // MBAFF addresses run through the pairs, top macroblock first. With a width of 10, position (3,
  // 5) is the bottom one of pair 23 and gives 1 + 2 * 23 = 47; without MBAFF it would be 53.
  if (p.mbaffFrameFlag) return (mbY % 2) + 2 * (mbX + (mbY / 2) * p.picWidthInMbs);
  return mbX + mbY * p.picWidthInMbs;
}

// The macroblock record at a position of an analysed record, or null.
const MbRecord* MbAt(const PictureRecord* r, int mbX, int mbY, int* address) {
  if (r == nullptr) return nullptr;
  const int addr = AddressOf(*r->picture, mbX, mbY);
  // A position inside the picture can still lie beyond the stored records. The caller's address is
  // written only on success.
  if (addr < 0 || addr >= static_cast<int>(r->analysis->mbRecords.size())) return nullptr;
  *address = addr;
  return &r->analysis->mbRecords[addr];
}

bool SameSize(const Plane& a, const Plane& b) {
  return a.width() == b.width() && a.height() == b.height();
}

// The reference frame, or the difference picture, of a frame record while the session's
// reference file is open and its frames have the picture's sizes (it was opened for a part of
// the stream in another format otherwise); null otherwise.
const ReferencePlanes* ReferenceStage(const AnalysisSession* s, const PictureRecord& r,
                                      bool difference) {
  ReferenceYuv& reference = s->referenceYuv();
  if (!reference.isOpen() || r.picture->structure != kFrame) return nullptr;
  const DecodedPicture& p = *r.picture;
  const ReferencePlanes& frame = reference.Frame(r.outputNumber);
  // Comparing one chroma plane also catches a file with another chroma format, whose luma size may
  // be equal.
  if (!SameSize(frame.luma, p.luma) || !SameSize(frame.chroma[0], p.chroma[0])) return nullptr;
  // The difference is requested only after the sizes have matched, as it combines both pictures
  // sample by sample.
  return difference ? &reference.Difference(p, r.outputNumber) : &frame;
}

// Gives 0 for 4:2:0, 1 for 4:2:2, 2 for 4:4:4 and 3 for monochrome; unknown values count as 4:2:0.
int FormatCode(int chromaFormatIdc) {
  switch (chromaFormatIdc) {
    case 0:
      return 3;
    case 2:
      return 1;
    case 3:
      return 2;
    default:
      return 0;
  }
}

// A bottom field sets neither of the two lowest bits. An MBAFF frame with its own analysis gives 1
// + 8 = 9.
int ViewFlags(const PictureRecord& r) {
  const DecodedPicture& p = *r.picture;
  int flags = 0;
  if (p.structure == kFrame) flags |= 1;
  if (p.structure == kTopField) flags |= 2;
  if (r.derived()) flags |= 4;
  if (p.mbaffFrameFlag) flags |= 8;
  return flags;
}

// Intra raw types normalised to the I table; -1 when outside it.
int IntraNumber(int sliceType, int raw) {
  switch (sliceType) {
    case 0:
    case 3:
      raw = raw > 4 ? raw - 5 : raw;
      break;
    case 1:
      raw = raw > 22 ? raw - 23 : raw;
      break;
    case 4:
      raw = raw > 0 ? raw - 1 : raw;
      break;
    default:
      break;
  }
  return raw >= 0 && raw <= 25 ? raw : -1;
}

const SliceRefList* SliceListsOf(const PictureRecord& r, int sliceNum) {
  const auto& lists = r.analysis->sliceRefLists;
  if (sliceNum < 0 || sliceNum >= static_cast<int>(lists.size())) return nullptr;
  return &lists[sliceNum];
}

// A macroblock whose type the tables do not hold: every byte of its information is 0xFF.
void MarkInvalid(MbInfo& info) {
  // This also overwrites the slice and type fields that EngineGetMbInfo has filled before. The
  // cast lets memset write over a class type.
  std::memset(static_cast<void*>(&info), 0xFF, sizeof info);
}

// Returns false (the information marked invalid) for types outside the tables.
bool FillPartitions(const MbRecord& m, MbInfo& info) {
  if (IsIntraMbType(m.mbType)) {
    const int number = IntraNumber(m.sliceType, m.rawMbType);
    if (number < 0) {
      MarkInvalid(info);
      return false;
    }
    info.rawMbType = number;
    info.numMbPart = 1;
    info.mbPartWidth = info.mbPartHeight = 16;
    info.intra16x16PredMode = kIntraMbTypes[number].intra16x16PredMode;
    info.cbpChroma = kIntraMbTypes[number].cbpChroma;
    info.cbpLuma = kIntraMbTypes[number].cbpLuma;
    return true;
  }
  const bool p = m.sliceType == 0 || m.sliceType == 3;
  const bool b = m.sliceType == 1;
  // The bounds are the last rows of the tables, 5 for P and SP and 23 for B. An inter type in a
  // slice of another type has no table at all.
  if ((!p && !b) || m.rawMbType > (p ? 5 : 23)) {
    MarkInvalid(info);
    return false;
  }
  const InterMbTypeRow& row = p ? kPMbTypes[m.rawMbType] : kBMbTypes[m.rawMbType];
  info.numMbPart = row.numMbPart;
  info.mbPartPredMode[0] = row.predMode[0];
  info.mbPartPredMode[1] = row.predMode[1];
  info.mbPartWidth = row.width;
  info.mbPartHeight = row.height;
  for (int q = 0; q < 4; ++q) {
    const int sub = m.rawSubMbType[q];
    // A sub-type outside its table leaves the quadrant at its defaults while the rest of the
    // macroblock stays valid.
    if (sub > (p ? 3 : 12)) continue;
    const SubMbTypeRow& s = p ? kPSubMbTypes[sub] : kBSubMbTypes[sub];
    info.quadrant[q] = {s.numSubMbPart, sub, s.predMode, s.width, s.height};
  }
  return true;
}

void FillModesAndMotion(const PictureRecord& r, int addr, const MbRecord& m, int mbX, int mbY,
                        MbInfo& info) {
  const DecodedPicture& pic = *r.picture;
  if (IsIntraMbType(m.mbType)) {
    // Only these two types have stored prediction modes. The sixteen modes are laid out in rows of
    // four, so mode 6 goes to row 1, column 2.
    if (m.mbType == 9 || m.mbType == 13) {
      const IntraModes& modes = r.analysis->intraModes[addr];
      for (int i = 0; i < 16; ++i) info.intraModes[i / 4][i % 4] = modes[i];
    }
    if (m.mbType != 14) info.chromaPredMode = m.chromaPredMode;
    return;
  }
  if (pic.motion.empty()) return;
  const SliceRefList* lists = SliceListsOf(r, m.sliceNum);
  // The pointer is to the macroblock's first 4x4 block within the motion of the whole picture, so
  // the next row of blocks is blocksPerRow entries further on.
  const BlockMotion* motion = pic.mbMotion(mbX, mbY);
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      const BlockMotion& b = motion[row * pic.blocksPerRow + col];
      for (int l = 0; l < 2; ++l) {
        info.mv[l][row][col][0] = b.mv[l].x;
        info.mv[l][row][col][1] = b.mv[l].y;
        MbRefInfo& ref = info.ref[l][row][col];
        ref.refIdx = b.refIdx[l];
        ref.ownDecodingNumber = r.decodingNumber;
        // A negative index means the list is not used. That case, an index beyond the list and a
        // slice without lists all leave the order count and decoding number at their defaults.
        if (lists != nullptr && ref.refIdx >= 0 && ref.refIdx < lists->count[l]) {
          // An entry packs the order count in the upper and the decoding number in the lower 16
          // bits: 0x0008000C is order count 8 of picture 12. The signed shift keeps negative order
          // counts.
          const int entry = lists->entries[l][ref.refIdx];
          ref.poc = entry >> 16;
          ref.decodingNumber = entry & 0xFFFF;
        }
      }
    }
  }
}

// Residual of one macroblock component from its stored coefficients.
void ResidualOf(const MbCoefficients& coef, int component, int width, int height, bool t8x8,
                int* out) {
  // Each component has 256 coefficients in rows of 16, even where its chroma block is only 8
  // samples wide.
  const int32_t* c = coef.data() + component * 256;
  const int size = t8x8 && component == 0 ? 8 : 4;
  int d[64];
  int r[64];
  for (int by = 0; by < height; by += size) {
    for (int bx = 0; bx < width; bx += size) {
      // Gathers one transform block into consecutive values. The 4x4 block at column 8, row 4
      // starts at coefficient 4 * 16 + 8 = 72, and its residual is written back to the same
      // places.
      for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) d[i * size + j] = c[(by + i) * 16 + bx + j];
      if (size == 8) {
        InverseTransform8x8(d, r);
      } else {
        InverseTransform4x4(d, r);
      }
      for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) out[(by + i) * 16 + bx + j] = r[i * size + j];
    }
  }
}

// The analysis record whose parameter sets the selected record shows: its own, or for a
// derived record that of the picture it was derived from (the frame of a split field, the
// first decoded field of a combined frame). An MBAFF frame ignores fieldSel. Null without a
// current picture.
const PictureAnalysis* SetsOf(const AnalysisSession* s, int fieldSel) {
  const PictureRecord* current = SelectRecord(s, 0);
  if (current == nullptr) return nullptr;
  // Field macroblocks of an MBAFF frame belong to the frame's own slices, so the parameter sets
  // are the frame's for any fieldSel.
  const PictureRecord* r = current->picture->mbaffFrameFlag ? current : SelectRecord(s, fieldSel);
  if (r != nullptr && !r->derived()) return r->analysis.get();
  // Reached for a derived or absent field: the frame was decoded itself, so its sets apply.
  if (!current->derived()) return current->analysis.get();
  const PictureRecord* first = nullptr;
  // The frame was combined from two fields here, and the lower decoding number tells which came
  // first. With fields 20 and 21 the sets of 20 are shown.
  for (const PictureRecord* field : {current->topField.get(), current->bottomField.get()}) {
    if (field != nullptr && !field->derived() &&
        (first == nullptr || field->decodingNumber < first->decodingNumber))
      first = field;
  }
  return first != nullptr ? first->analysis.get() : nullptr;
}

// The PPS of the selected record's first slice, else the active PPS; null without either.
const PicParamSet* PicturePps(const AnalysisSession* s, int fieldSel) {
  const PictureAnalysis* a = SetsOf(s, fieldSel);
  if (a != nullptr && a->pps != nullptr) return a->pps.get();
  const ParameterSets* sets = EngineGetParameterSets(s);
  return sets != nullptr ? sets->activePps() : nullptr;
}

// The SPS of the current picture's first slice, else the active SPS; null without either.
const SeqParamSet* PictureSps(const AnalysisSession* s) {
  const PictureAnalysis* a = SetsOf(s, 0);
  if (a != nullptr && a->sps != nullptr) return a->sps.get();
  const ParameterSets* sets = EngineGetParameterSets(s);
  return sets != nullptr ? sets->activeSps() : nullptr;
}

}  // namespace

int EngineGetSliceCount(const AnalysisSession* s, int fieldSel) {
  const PictureRecord* r = Analysed(s, fieldSel);
  // The -1 distinguishes a missing analysis from a picture that has no slices.
  return r ? static_cast<int>(r->analysis->sliceHeaders.size()) : -1;
}

const SliceHeaderRecord* EngineGetSliceHeader(const AnalysisSession* s, int index, int fieldSel) {
  const PictureRecord* r = Analysed(s, fieldSel);
  // Indices from 1024 on are refused even if the picture has more slices. The returned pointer
  // leads into the record's own vector.
  if (r == nullptr || index < 0 || index >= 1024) return nullptr;
  const auto& headers = r->analysis->sliceHeaders;
  return index < static_cast<int>(headers.size()) ? &headers[index] : nullptr;
}

const ParameterSets* EngineGetParameterSets(const AnalysisSession* s) {
  return s != nullptr ? s->shownParameterSets() : nullptr;
}

// Returns a copy, which stays usable when the session moves to another picture; without any PPS it
// is a default one.
PicParamSet EngineGetPicturePps(const AnalysisSession* s, int fieldSel) {
  const PicParamSet* pps = PicturePps(s, fieldSel);
  return pps != nullptr ? *pps : PicParamSet{};
}

// Takes no field selection, since PictureSps asks for the current record itself.
SeqParamSet EngineGetPictureSps(const AnalysisSession* s) {
  const SeqParamSet* sps = PictureSps(s);
  return sps != nullptr ? *sps : SeqParamSet{};
}

int EngineGetCurrentNumber(const AnalysisSession* s) {
  return s != nullptr && s->current() != nullptr ? s->current()->outputNumber : -1;
}

bool EngineGetPictureFormat(const AnalysisSession* s, int* width, int* height, int* formatCode) {
  const SeqParamSet* sps = PictureSps(s);
  // On failure the three outputs are left untouched.
  if (sps == nullptr) return false;
  // The size is that of the coded frame in whole macroblocks, without cropping: 120 by 68
  // macroblocks give 1920 by 1088.
  const PictureFormat format = PictureFormatOf(*sps);
  *width = 16 * format.picWidthInMbs;
  *height = 16 * format.frameHeightInMbs;
  *formatCode = FormatCode(format.chromaFormatIdc);
  return true;
}

// Describes the planes of a stage by pointers instead of copying them. It settles first which
// planes are meant, then fills in the geometry, the samples and the picture's numbers. An unknown
// stage or missing record gives an empty view.
PictureView EngineGetView(const AnalysisSession* s, int stage, int fieldSel) {
  PictureView v;
  const PictureRecord* r = SelectRecord(s, fieldSel);
  if (r == nullptr || stage < kStageFinal || stage > kViewDifference) return v;
  const ReferencePlanes* reference = nullptr;
  if (stage >= kViewReference) {
    // Without the reference file these stages show the Final view.
    reference = ReferenceStage(s, *r, stage == kViewDifference);
    // From here on the request counts as Final, so derived records pass the next test and the
    // picture's own planes serve when there is no reference frame.
    stage = kStageFinal;
  }
  // Derived records have finished samples but no analysis, so no other stage can be shown for
  // them.
  if (stage != kStageFinal && r->derived()) return v;
  const DecodedPicture& p = *r->picture;
  const Plane* luma = &p.luma;
  const Plane* chroma = p.chroma;
  if (stage != kStageFinal) {
    const PictureAnalysis::StagePlanes& planes = StagePlanesOf(s, *r, stage);
    luma = &planes.luma;
    chroma = planes.chroma;
  }
  if (reference != nullptr) {
    luma = &reference->luma;
    chroma = reference->chroma;
  }
  v.width = luma->width();
  v.height = luma->height();
  v.stride = luma->stride();
  v.bitDepthLuma = p.bitDepthLuma;
  v.bitDepthChroma = p.bitDepthChroma;
  // Planes of wider samples are shown through 8-bit copies of the same layout.
  auto shown = [&](const Plane& plane, int bitDepth) -> const Sample* {
    // A plane of 8-bit samples is handed out directly. For wider ones the copy comes from the
    // owner of the plane, either the reference file or the record's display cache, which uses the
    // session's mapping.
    if (!plane.wide()) return plane.row(0);
    const Plane* copy = reference != nullptr
                            ? reference->DisplayOf(plane)
                            : &r->display->Of(plane, bitDepth, s->displayMapping());
    return copy->row(0);
  };
  v.luma = shown(*luma, p.bitDepthLuma);
  // The original wide samples are given beside the 8-bit copy, for callers that need the unmapped
  // values.
  if (luma->wide()) v.wideLuma = luma->rowOf<WideSample>(0);
  // Monochrome pictures leave all chroma fields at their defaults.
  if (!chroma[0].empty()) {
    v.chromaWidth = chroma[0].width();
    v.chromaHeight = chroma[0].height();
    v.chromaStride = chroma[0].stride();
    for (int c = 0; c < 2; ++c) {
      v.chroma[c] = shown(chroma[c], p.bitDepthChroma);
      if (chroma[c].wide()) v.wideChroma[c] = chroma[c].rowOf<WideSample>(0);
    }
  }
  v.formatCode = FormatCode(p.chromaFormatIdc);
  // Decoding number 5 with order count 8 gives 0x50008. The mask keeps a negative order count out
  // of the upper half. A reference view carries its output number instead.
  v.numbers =
      reference != nullptr ? reference->outputNumber : (r->decodingNumber << 16) | (p.poc & 0xFFFF);
  v.viewFlags = ViewFlags(*r);
  if (r->analysis) v.position = r->analysis->position;
  return v;
}

void EngineSetDisplayWindow(AnalysisSession* s, int low, int high) {
  if (s == nullptr) return;
  // An empty or reversed window, such as 200 to 100, brings back the default mapping.
  const DisplayMapping mapping = low < high ? DisplayMapping{low, high} : DisplayMapping{};
  s->SetDisplayMapping(mapping);
  // The reference file makes its own 8-bit copies, so it needs the same mapping for both views to
  // stay comparable.
  s->referenceYuv().SetDisplayMapping(mapping);
}

// Slice, type and field bits are filled for any macroblock found; `parts` selects the further
// groups. A position without a record gives the default information.
MbInfo EngineGetMbInfo(const AnalysisSession* s, int mbX, int mbY, int parts, int fieldSel) {
  MbInfo info;
  const PictureRecord* r = Analysed(s, fieldSel);
  int addr = 0;
  const MbRecord* m = MbAt(r, mbX, mbY, &addr);
  if (m == nullptr) return info;
  const DecodedPicture& p = *r->picture;
  info.sliceNum = static_cast<uint8_t>(m->sliceNum);
  info.sliceType = m->sliceType;
  // Bit 0 is a field macroblock, bit 1 the bottom one of a pair, bit 2 an MBAFF frame. The bottom
  // macroblock of a field pair gives 1 + 2 + 4 = 7.
  info.fieldBits = static_cast<uint8_t>(
      (m->mbField ? 1 : 0) | (p.mbaffFrameFlag && (mbY % 2) ? 2 : 0) | (p.mbaffFrameFlag ? 4 : 0));
  info.rawMbType = m->rawMbType;
  info.mbType = m->mbType;
  if (parts & kMbPositionAndCounts) {
    info.mbX = mbX;
    info.mbY = mbY;
    info.qp = m->qp;
    info.qpCb = m->qpC[0];
    info.qpCr = m->qpC[1];
    info.bits = r->analysis->mbBits[addr];
    info.bitPosition = r->analysis->mbBitPositions[addr];
    info.cbp = m->cbp;
    info.lfDisableIdc = static_cast<uint8_t>(m->lfDisableIdc);
  }
  // Leaves at once for a type outside the tables, so that no motion is written over the invalid
  // marks.
  if ((parts & kMbPartitions) && !FillPartitions(*m, info)) return info;
  if (parts & kMbModesAndMotion) FillModesAndMotion(*r, addr, *m, mbX, mbY, info);
  return info;
}

int EngineGetMbRefList(const AnalysisSession* s, int list, int fieldSel, int mbX, int mbY,
                       int out[33]) {
  // Set before any check, so a failed call leaves -1 as the count and does not touch the entries.
  out[0] = -1;
  const PictureRecord* r = Analysed(s, fieldSel);
  int addr = 0;
  const MbRecord* m = MbAt(r, mbX, mbY, &addr);
  if (m == nullptr || list < 0 || list > 1) return -1;
  const SliceRefList* lists = SliceListsOf(*r, m->sliceNum);
  if (lists == nullptr) return -1;
  out[0] = lists->count[list];
  // All 32 entries are copied, but only the first out[0] belong to the list. They are packed as in
  // FillModesAndMotion.
  for (int i = 0; i < 32; ++i) out[1 + i] = lists->entries[list][i];
  return m->sliceNum;
}

MbStrengthsInfo EngineGetMbStrengths(const AnalysisSession* s, int mbX, int mbY, int fieldSel) {
  MbStrengthsInfo info;
  const PictureRecord* r = Analysed(s, fieldSel);
  int addr = 0;
  const MbRecord* m = MbAt(r, mbX, mbY, &addr);
  // An idc of 1 switches the deblocking filter off, so there are no strengths to show and the
  // defaults are returned.
  if (m == nullptr || m->lfDisableIdc == 1) return info;
  info.outputNumber = r->outputNumber;
  // Copies as many bytes as the destination has, so the stored strengths must keep the same layout
  // and at least that size.
  std::memcpy(info.strengths, r->analysis->edgeStrengths[addr].data(), sizeof info.strengths);
  info.transform8x8 = m->transform8x8;
  info.filterOffsetA = m->lfAlphaOffset;
  info.filterOffsetB = m->lfBetaOffset;
  return info;
}

// Takes a luma sample position and fills the block of its macroblock: luma from 0, the chroma
// planes from 256 and 512, each in rows of 16, and the transform flag at 768. Returns 0 when there
// is nothing to show.
int EngineGetMbSamples(const AnalysisSession* s, int x, int y, int stage, int fieldSel,
                       int block[769]) {
  const PictureRecord* r = Analysed(s, fieldSel);
  // Negative positions are refused before the division, which rounds towards zero and would turn
  // -5 into macroblock 0.
  if (r == nullptr || x < 0 || y < 0) return 0;
  const int mbX = x / 16;
  const int mbY = y / 16;
  int addr = 0;
  const MbRecord* m = MbAt(r, mbX, mbY, &addr);
  if (m == nullptr || stage < kStageFinal || stage > kStageDifference) return 0;
  const ReferencePlanes* reference = nullptr;
  if (stage == kStageReference || stage == kStageDifference) {
    // The reference file holds frames, so a field selection has no counterpart in it.
    reference =
        fieldSel < kFieldSelTop ? ReferenceStage(s, *r, stage == kStageDifference) : nullptr;
    if (reference == nullptr) return 0;
  }
  if (m->mbType == 14 && (stage == kStagePredicted || stage == kStageResidual)) return 0;
  // Clearing follows the checks above, so a return of 0 leaves the caller's block alone. Chroma
  // places that the format does not use stay 0.
  std::fill(block, block + 769, 0);
  block[768] = m->transform8x8;
  const DecodedPicture& p = *r->picture;
  // Derives the chroma size of a macroblock from the plane sizes: a chroma width of 960 at a luma
  // width of 1920 gives 8. Monochrome gives 0, which skips the chroma loops.
  const int chromaW = p.chromaWidth > 0 ? 16 * p.chromaWidth / p.width : 0;
  const int chromaH = p.chromaHeight > 0 ? 16 * p.chromaHeight / p.height : 0;
  const MbCoefficients coef = r->analysis->coefficients.Load(addr);
  if (stage == kStageCoef || stage == kStageResidual) {
    if (stage == kStageCoef) {
      for (int i = 0; i < 768; ++i) block[i] = coef[i];
    } else {
      ResidualOf(coef, 0, 16, 16, m->transform8x8 != 0, block);
      for (int c = 0; c < 2 && chromaW > 0; ++c)
        ResidualOf(coef, 1 + c, chromaW, chromaH, m->transform8x8 != 0 && chromaW == 16,
                   block + 256 * (1 + c));
    }
    return 1;
  }
  const Plane* luma = &p.luma;
  const Plane* chroma = p.chroma;
  if (reference != nullptr) {
    luma = &reference->luma;
    chroma = reference->chroma;
  } else if (stage != kStageFinal) {
    const PictureAnalysis::StagePlanes& planes = StagePlanesOf(s, *r, stage);
    luma = &planes.luma;
    chroma = planes.chroma;
  }
  // The difference stage shows (d - 2^(BitDepth - 1)) >> 3 of the amplified difference picture.
  auto value = [&](int sample, int bitDepth) {
    // At 8 bits a stored 168 gives (168 - 128) >> 3 = 5 and a stored 120 gives -1.
    return stage == kStageDifference ? (sample - (1 << (bitDepth - 1))) >> 3 : sample;
  };
  // Field macroblocks of an MBAFF frame: the final picture is in frame line order, so the
  // macroblock's lines are every second line of its pair; the captured stages keep the
  // decoding layout.
  const bool interleaved =
      p.mbaffFrameFlag && m->mbField && (stage == kStageFinal || reference != nullptr);
  const int pairTop = (mbY / 2) * 32;
  auto lumaRow = [&](int i) { return interleaved ? pairTop + (mbY % 2) + 2 * i : mbY * 16 + i; };
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      block[i * 16 + j] = value(luma->value(mbX * 16 + j, lumaRow(i)), p.bitDepthLuma);
  for (int c = 0; c < 2 && chromaW > 0 && !chroma[c].empty(); ++c) {
    // The same rule in chroma lines: with 8 lines per macroblock and mbY 5 the pair starts at 32,
    // and the lines are 33 to 47.
    const int chromaPairTop = (mbY / 2) * 2 * chromaH;
    for (int i = 0; i < chromaH; ++i) {
      const int row = interleaved ? chromaPairTop + (mbY % 2) + 2 * i : mbY * chromaH + i;
      for (int j = 0; j < chromaW; ++j)
        block[256 * (1 + c) + i * 16 + j] =
            value(chroma[c].value(mbX * chromaW + j, row), p.bitDepthChroma);
    }
  }
  // The 2 tells the caller that this macroblock is not deblocked; the block is filled as for 1.
  return stage == kStagePreLoopFilter && m->lfDisableIdc == 1 ? 2 : 1;
}

int EngineGetMbClassMap(const AnalysisSession* s, int fieldSel, uint8_t* map, int mapSize) {
  const PictureRecord* r = Analysed(s, fieldSel);
  if (r == nullptr) return -1;
  const auto& records = r->analysis->mbRecords;
  // Limits the writes to the caller's buffer. Entries are in address order, which in MBAFF frames
  // runs through the pairs and not along the rows.
  const int n = std::min(mapSize, static_cast<int>(records.size()));
  for (int i = 0; i < n; ++i) {
    const MbRecord& m = records[i];
    // 0 stands for intra, 1 for inter in slices of type 0 and 2 for inter in other slices.
    map[i] = IsIntraMbType(m.mbType) ? 0 : (m.sliceType == 0 ? 1 : 2);
  }
  // The result is the picture's frame_num and not the number of entries written.
  return static_cast<int>(r->picture->frameNum);
}

int EngineMbAddress(const AnalysisSession* s, int mbX, int mbY, int fieldSel) {
  const PictureRecord* r = Analysed(s, fieldSel);
  return r != nullptr ? AddressOf(*r->picture, mbX, mbY) : -1;
}

const SeiSummary* EngineGetSeiSummary(const AnalysisSession* s, int fieldSel) {
  // Without a current picture the session's own summary is shown, so messages can be seen before
  // any picture is.
  if (s != nullptr && s->current() == nullptr) return s->shownSeiSummary();
  const PictureRecord* r = SelectRecord(s, fieldSel);
  if (r == nullptr) return nullptr;
  return r->derived() ? nullptr : &r->analysis->seiSummary;
}

int64_t EngineGetSyntaxOffset(const AnalysisSession* s, int fieldSel) {
  const PictureRecord* current = SelectRecord(s, 0);
  if (current == nullptr) return 0;
  const PictureRecord* r = current->picture->mbaffFrameFlag ? current : SelectRecord(s, fieldSel);
  // A record without its own analysis gives -1, which differs from the 0 for no current picture.
  return r != nullptr && !r->derived() ? r->analysis->syntaxOffset : -1;
}

int EngineTestLossFlag(const AnalysisSession* s, int fieldSel, int bit) {
  const PictureRecord* r = Analysed(s, fieldSel);
  // Returns the masked bit itself, for example 8 for bit 3, so callers must test for non-zero. Bit
  // 31 is excluded because it is the sign bit of the shifted value.
  return r != nullptr && bit >= 0 && bit < 31 ? r->analysis->lossFlags & (1 << bit) : 0;
}

uint32_t EngineGetToolFlags(const AnalysisSession* s, int fieldSel) {
  const PictureRecord* r = Analysed(s, fieldSel);
  return r != nullptr ? r->analysis->toolFlags : 0;
}

// Sums up types, bits and QPs over all macroblock records of the picture in one pass.
PictureStats EngineGetPictureStats(const AnalysisSession* s, int fieldSel) {
  PictureStats st;
  const PictureRecord* r = Analysed(s, fieldSel);
  if (r == nullptr) return st;
  const PictureAnalysis& a = *r->analysis;
  for (size_t i = 0; i < a.mbRecords.size(); ++i) {
    const MbRecord& m = a.mbRecords[i];
    const int bits = a.mbBits[i];
    if (IsIntraMbType(m.mbType)) {
      const int n = IntraNumber(m.sliceType, m.rawMbType);
      // A type outside the table is missing from the histogram but still counts in the totals, so
      // the histogram can add up to less than intraCount. The same holds for the B and P branches.
      if (n >= 0) {
        ++st.intraHist[n];
        st.intraBitSums[n] += bits;
      }
      ++st.intraCount;
      st.intraBits += bits;
    } else if (m.sliceType == 1) {
      if (m.rawMbType < 24) {
        ++st.bHist[m.rawMbType];
        st.bBitSums[m.rawMbType] += bits;
      }
      ++st.bCount;
      st.bBits += bits;
    } else {
      if (m.rawMbType < 6) {
        ++st.pHist[m.rawMbType];
        st.pBitSums[m.rawMbType] += bits;
      }
      ++st.pCount;
      st.pBits += bits;
    }
    // Luma weighs four times as much as each chroma QP: 30, 32 and 32 add 184. Dividing the sum by
    // six times the number of macroblocks gives the mean.
    st.qpSum += 4 * m.qp + m.qpC[0] + m.qpC[1];
  }
  // Based on whole units with headers and emulation prevention bytes, so it is larger than the sum
  // of the macroblock bits.
  st.pictureBits = a.pictureBytes * 8;
  st.address = a.position.sliceOffset();
  return st;
}

int EngineIsIntraMbInfo(const MbInfo& info) {
  return IsIntraMbType(info.mbType) ? 1 : 0;
}

}  // namespace kelo
