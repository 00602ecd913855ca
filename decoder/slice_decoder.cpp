/*
 * Decodes the macroblocks of a picture's slices and then runs the deblocking filter over the whole
 * picture. StartPicture binds the shared layer_ state to the picture's buffers, StartSlice fills
 * in the slice's parameters, tables and entropy decoder, and DecodeSliceData reads macroblocks
 * until the slice or picture ends. Each reconstructed macroblock leaves a compact summary for the
 * filter. Deblock must come after the last slice, as it works on the summaries of all macroblocks,
 * including those that no slice completed.
 */
#include "decoder/slice_decoder.h"

#include <algorithm>
#include <cstring>

#include "decoder/deblock.h"
#include "macroblock/cabac_contexts.h"
#include "macroblock/cabac_syntax.h"
#include "macroblock/mb_decode.h"
#include "macroblock/stage_rebuild.h"
#include "syntax/scaling_list.h"

namespace kelo {

namespace {

void CopyList(const int* from, int* to, int n) {
  std::copy(from, from + n, to);
}
void CopyDefault(const uint8_t* from, int* to, int n) {
  std::copy(from, from + n, to);
}

// One set of lists (SPS or PPS) with its fall-back rule: `fallback` holds the lists used for
// the first list of each kind (rule A: the defaults; rule B: the sequence-level lists).
void ApplyLists(const ScalingLists& coded, const int* presentFlags, int listCount,
                const WeightMatrices& fallback, WeightMatrices& out) {
  // Must run in index order, as an absent list copies its finished predecessor. If only list 1 is
  // coded, list 0 comes from the fallback, list 2 copies list 1, list 3 comes from the fallback,
  // and lists 4 and 5 copy list 3.
  for (int i = 0; i < 6; ++i) {
    if (presentFlags[i]) {
      if (coded.UseDefaultScalingMatrixFlag[i]) {
        CopyDefault(i < 3 ? kDefault4x4Intra.data() : kDefault4x4Inter.data(), out.w4x4[i], 16);
      } else {
        CopyList(coded.ScalingList4x4[i], out.w4x4[i], 16);
      }
    } else if (i == 0 || i == 3) {
      CopyList(fallback.w4x4[i], out.w4x4[i], 16);
    } else {
      CopyList(out.w4x4[i - 1], out.w4x4[i], 16);
    }
  }
  for (int i = 0; i < 6; ++i) {
    // The count test comes first because flags from listCount on were not part of the coded set.
    const bool coded8x8 = 6 + i < listCount && presentFlags[6 + i];
    if (coded8x8) {
      if (coded.UseDefaultScalingMatrixFlag[6 + i]) {
        CopyDefault(i % 2 == 0 ? kDefault8x8Intra.data() : kDefault8x8Inter.data(), out.w8x8[i],
                    64);
      } else {
        CopyList(coded.ScalingList8x8[i], out.w8x8[i], 64);
      }
    } else if (i < 2) {
      // The 8x8 lists alternate between intra and inter, so there are two starting lists and the
      // predecessor of the same kind is two back. Lists beyond listCount are filled this way too,
      // which leaves no entry of the result unset.
      CopyList(fallback.w8x8[i], out.w8x8[i], 64);
    } else {
      CopyList(out.w8x8[i - 2], out.w8x8[i], 64);
    }
  }
}

// A weight of 16 everywhere is the neutral matrix, in force when neither parameter set sends one.
WeightMatrices Flat() {
  WeightMatrices m;
  std::fill(&m.w4x4[0][0], &m.w4x4[0][0] + 6 * 16, 16);
  std::fill(&m.w8x8[0][0], &m.w8x8[0][0] + 6 * 64, 16);
  return m;
}

WeightMatrices Defaults() {
  WeightMatrices m;
  for (int i = 0; i < 6; ++i) {
    CopyDefault(i < 3 ? kDefault4x4Intra.data() : kDefault4x4Inter.data(), m.w4x4[i], 16);
    CopyDefault(i % 2 == 0 ? kDefault8x8Intra.data() : kDefault8x8Inter.data(), m.w8x8[i], 64);
  }
  return m;
}

// The deblocking filter compares the pictures of the blocks by their slots.
static_assert(kNoReference == 0, "slot 0 of a picture's refPicIds names no picture");

}  // namespace

// The sequence lists are resolved first because they are either the result itself or the fallback
// for the picture lists. If the sequence sends no matrices, the picture lists fall back to the
// defaults, not to the flat weights.
WeightMatrices SelectWeightMatrices(const SeqParamSet& sps, const PicParamSet& pps) {
  const int spsLists = sps.chroma_format_idc == 3 ? 12 : 8;
  WeightMatrices sequence = Flat();
  if (sps.seq_scaling_matrix_present_flag)
    ApplyLists(sps.scaling, sps.seq_scaling_list_present_flag, spsLists, Defaults(), sequence);
  if (!pps.pic_scaling_matrix_present_flag) return sequence;
  // Gives 6 lists without the 8x8 transform, 8 with it, and 12 with it in 4:4:4.
  const int ppsLists = 6 + (pps.transform_8x8_mode_flag ? (sps.chroma_format_idc == 3 ? 6 : 2) : 0);
  WeightMatrices picture;
  ApplyLists(pps.scaling, pps.pic_scaling_list_present_flag, ppsLists,
             sps.seq_scaling_matrix_present_flag ? sequence : Defaults(), picture);
  return picture;
}

// Must be called before the picture's first StartSlice. The layer keeps pointers into the picture
// and its analysis, so both must stay in place until Deblock is done.
void SliceDecoder::StartPicture(DecodedPicture& picture, bool mbaff) {
  PictureAnalysis& a = *picture.analysis;
  picSizeInMbs_ = picture.picSizeInMbs;
  MbPictureData& pic = layer_.pic;
  pic.records = a.mbRecords.data();
  pic.grid = {pic.records, picture.picWidthInMbs, picSizeInMbs_, mbaff};
  pic.intraModes = a.intraModes.empty() ? nullptr : a.intraModes[0].data();
  totalCoeff_.assign(static_cast<size_t>(picSizeInMbs_) * 48, 0);
  intraFlags_.assign(static_cast<size_t>(picSizeInMbs_), 1);
  pic.totalCoeff = totalCoeff_.data();
  pic.intraFlags = intraFlags_.data();
  pic.mbBits = a.mbBits.data();
  pic.mbBitPositions = a.mbBitPositions.data();
  pic.picture = &picture;
  pic.analysis = &a;
  pic.toolFlags = &a.toolFlags;
  layer_.slice = nullptr;  // until the picture's first slice starts
  deblockMbs_.resize(static_cast<size_t>(picSizeInMbs_));
  // Clearing the marks lets Deblock find the macroblocks that were not gathered. The summaries
  // themselves need no reset, since each is gathered before the filter reads it.
  deblockGathered_.assign(static_cast<size_t>(picSizeInMbs_), 0);
}

// Flattens the headers into params_ so that macroblock code needs no parameter sets. The layer
// keeps pointers to the reader, the reporter and the references, which must therefore live until
// the slice data is decoded.
void SliceDecoder::StartSlice(const SeqParamSet& sps, const PicParamSet& pps,
                              const ActiveFormat& format, const SliceHeader& header,
                              int sliceNumber, BitReader& reader, const SliceReferences* references,
                              Reporter& reporter) {
  MbSliceParams& p = params_;
  const SliceDerived& d = header.derived;
  p.sliceType = header.derived.sliceType;
  p.sliceNum = sliceNumber;
  p.cabac = pps.entropy_coding_mode_flag != 0;
  p.chromaArrayType = format.ChromaArrayType;
  p.mbWidthC = format.MbWidthC;
  p.mbHeightC = format.MbHeightC;
  p.mbaff = d.MbaffFrameFlag != 0;
  p.structure = static_cast<PictureStructure>(header.derived.structure);
  p.numRefIdxActive[0] = d.numRefIdxActive[0];
  p.numRefIdxActive[1] = d.numRefIdxActive[1];
  p.constrainedIntraPred = pps.constrained_intra_pred_flag != 0;
  p.transform8x8Mode = pps.transform_8x8_mode_flag != 0;
  p.direct8x8Inference = sps.direct_8x8_inference_flag != 0;
  p.directSpatial = header.record.direct_spatial_mv_pred_flag != 0;
  p.partitioned = partitions_ != nullptr;
  p.partitionBMissing = p.partitioned && partitions_->bMissing;
  p.partitionCMissing = p.partitioned && partitions_->cMissing;
  p.chromaQpOffset[0] = pps.chroma_qp_index_offset;
  p.chromaQpOffset[1] = pps.second_chroma_qp_index_offset;
  p.qpBdOffsetY = format.QpBdOffsetY;
  p.qpBdOffsetC = format.QpBdOffsetC;
  p.bitDepthY = format.BitDepthY;
  p.bitDepthC = format.BitDepthC;
  p.sampleBytes = format.sampleSizeBits / 8;
  // One bound covers luma and chroma, so the larger bit depth decides.
  p.coeffBound = CoeffBoundFor(std::max(format.BitDepthY, format.BitDepthC));
  p.qs = header.derived.QSY;
  p.spForSwitch = header.record.sp_for_switch_flag != 0;
  p.transformBypass = sps.qpprime_y_zero_transform_bypass_flag != 0;
  p.disableDeblockingFilterIdc = header.record.disable_deblocking_filter_idc;
  p.filterOffsetA = header.derived.FilterOffsetA;
  p.filterOffsetB = header.derived.FilterOffsetB;

  const WeightMatrices m = SelectWeightMatrices(sps, pps);
  for (int set = 0; set < 2; ++set) {
    for (int c = 0; c < 3; ++c) {
      // The 4x4 matrices are grouped by set and then colour, the 8x8 ones by colour and then set.
      // Set 1 with colour 0 thus reads w4x4[3] but w8x8[1]. The tables are members because params_
      // refers to them by pointer.
      BuildLevelScale4x4(m.w4x4[3 * set + c], scale4x4_[set][c]);
      BuildLevelScale8x8(m.w8x8[2 * c + set], scale8x8_[set][c]);
      p.scale4x4[set][c] = &scale4x4_[set][c];
      p.scale8x8[set][c] = &scale8x8_[set][c];
    }
  }

  references_ = references;
  p.refList0 = references ? &references->lists[0] : nullptr;
  DecodedPicture& picture = *layer_.pic.picture;
  for (int l = 0; l < 6; ++l) {
    p.refPics[l] = references ? references->lists[l].data() : nullptr;
    p.refPicCount[l] = references ? static_cast<int>(references->lists[l].size()) : 0;
    // Slots belong to the picture, not to the slice. Blocks from two slices can then be compared
    // by the filter even if the slices number their references differently.
    refSlots_[l].clear();
    if (references) {
      for (const RefPicId id : references->ids.lists[l])
        refSlots_[l].push_back(picture.RefSlotFor(id));
    }
    // Taken only after the pushes above, which may reallocate the vector.
    p.refSlots[l] = references ? refSlots_[l].data() : nullptr;
  }

  const bool bSlice = p.sliceType == kSliceB;
  const bool pSlice = p.sliceType == kSliceP || p.sliceType == kSliceSP;
  // Mode 1 takes the weights from the slice header, for P and SP slices with the flag set or B
  // slices with idc 1. Mode 2, for B slices with idc 2, reads no table, as those weights follow
  // from order counts. Otherwise prediction is unweighted.
  p.weightMode = 0;
  if ((pSlice && pps.weighted_pred_flag) || (bSlice && pps.weighted_bipred_idc == 1)) {
    p.weightMode = 1;
  } else if (bSlice && pps.weighted_bipred_idc == 2) {
    p.weightMode = 2;
  }
  if (p.weightMode == 1) {
    const PredWeightTable& t = header.record.predWeight;
    p.logWD[0] = t.luma_log2_weight_denom;
    // Both chroma components share one denominator, though each has its own weights and offsets.
    p.logWD[1] = p.logWD[2] = t.chroma_log2_weight_denom;
    for (int list = 0; list < 2; ++list) {
      for (int i = 0; i < 32; ++i) {
        const WeightEntry& e = t.entries[list][i];
        p.weight[list][i][0] = static_cast<int16_t>(e.luma_weight);
        p.offset[list][i][0] = static_cast<int16_t>(e.luma_offset);
        for (int c = 0; c < 2; ++c) {
          p.weight[list][i][1 + c] = static_cast<int16_t>(e.chroma_weight[c]);
          p.offset[list][i][1 + c] = static_cast<int16_t>(e.chroma_offset[c]);
        }
      }
    }
  }
  p.currPoc = picture.poc;
  p.currFieldPoc[0] = picture.topPoc;
  p.currFieldPoc[1] = picture.bottomPoc;

  state_.qp = header.derived.SliceQPY;
  state_.skipRun = -1;
  layer_.slice = &params_;
  layer_.entropy = p.cabac ? &kCabacReaders : &kCavlcReaders;
  layer_.cabac = nullptr;
  if (p.cabac) {
    // The contexts depend on the slice type, cabac_init_idc and slice QP, so they are set up anew
    // per slice. The reader must already stand at the slice data when the arithmetic decoder
    // starts on it.
    CabacInitContexts(cabac_, p.sliceType, header.record.cabac_init_idc, header.derived.SliceQPY);
    CabacStartSliceData(cabac_, reader);
    layer_.cabac = &cabac_;
  }
  layer_.state = &state_;
  // Without data partitioning the three categories come from one bitstream. With it, only the
  // first stays on the slice's own reader.
  layer_.readers[0] = layer_.readers[1] = layer_.readers[2] = &reader;
  if (p.partitioned) {
    layer_.readers[1] = partitions_->b;
    layer_.readers[2] = partitions_->c;
  }
  layer_.reporter = &reporter;
  layer_.qpDeltaPrev = 0;
}

// Returns the number of macroblocks this call decoded, while decodedMbCount runs on across the
// picture's slices. mbAddr is updated in place, so after an exception it still names the
// macroblock that failed.
int SliceDecoder::DecodeSliceData(const SliceGroupMap& groups, int& mbAddr, int& decodedMbCount,
                                  bool reconstruct) {
  PictureAnalysis& a = *layer_.pic.picture->analysis;
  BitReader& r = *layer_.readers[0];
  int& addr = mbAddr;
  int decoded = 0;
  for (;;) {
    if (addr < 0 || addr >= picSizeInMbs_) Fail(kSyntaxCode, "macroblock address out of range");
    // Withdraws the mark of an earlier decoding of this address. If this attempt throws, Deblock
    // gathers the macroblock from its record as it then stands.
    deblockGathered_[addr] = 0;
    StartMacroblock(layer_, addr);
    MbRecord& mb = layer_.pic.records[addr];
    try {
      ReadMacroblock(layer_, mb);
      if (reconstruct) {
        DecodeMacroblock(layer_, mb);
      } else {
        CheckMacroblock(layer_, mb);
      }
    } catch (...) {
      // Runs before the rethrow so that the state of the partly read macroblock is kept. The
      // macroblock is neither counted nor gathered.
      KeepFailedMacroblock(layer_, mb);
      throw;
    }
    NoteStageSource(layer_, mb);
    // The store starts empty; a macroblock decoded again replaces what it held.
    if (state_.coefBlocks != 0 || a.coefficients.Holds(addr))
      a.coefficients.Store(addr, &state_.coef[0][0][0], state_.coefBlocks);
    if (reconstruct) GatherDeblockMb(addr);
    ++decoded;
    // end_of_slice_flag follows every macroblock but the top one of an MBAFF pair.
    const bool cabacEnd =
        params_.cabac && !(params_.mbaff && addr % 2 == 0) && CabacReadEndOfSliceFlag(cabac_);
    // The end-of-slice flag has been read by now, even for the picture's last macroblock, where
    // the count ends the loop and mbAddr is not advanced.
    if (++decodedMbCount >= picSizeInMbs_) break;
    addr = groups.NextMbInSliceGroup(addr);
    if (addr < 0) break;
    if (params_.cabac) {
      // The end is acted on only after the address has moved, so mbAddr names the next macroblock
      // of the slice group when the slice stops here.
      if (cabacEnd) break;
      continue;
    }
    // Skipped macroblocks still owed by a run take no bits of their own. Testing for more data
    // first would cut off a run that ends the slice.
    if (state_.skipRun > 0) continue;
    if (!MoreRbspData(r)) break;
  }
  return decoded;
}

namespace {

// Sets only the pointer that matches the plane's sample width. Plane data is referenced, not
// copied, so the filter changes the picture itself.
DeblockPlane DeblockPlaneOf(Plane& plane, int bitDepth) {
  DeblockPlane p;
  p.stride = plane.stride();
  if (plane.wide()) {
    p.wideData = plane.rowOf<WideSample>(0);
    p.bitDepth = bitDepth;
  } else {
    p.data = plane.row(0);
  }
  return p;
}

}  // namespace

void SliceDecoder::GatherDeblockMb(int addr) {
  const MbRecord& mb = layer_.pic.records[addr];
  const DecodedPicture& picture = *layer_.pic.picture;
  DeblockMb& d = deblockMbs_[addr];
  d.flags = 0;
  if (IsIntraMbType(mb.mbType)) d.flags |= kDeblockIntra;
  if (mb.sliceType == kSliceSP || mb.sliceType == kSliceSI) d.flags |= kDeblockSpSi;
  // The field flag counts only in MBAFF pictures; in a field picture the whole picture is one
  // field and the geometry says so.
  if (layer_.pic.grid.mbaff && mb.mbField) d.flags |= kDeblockField;
  if (mb.transform8x8) d.flags |= kDeblockTransform8x8;
  d.codedLuma = static_cast<uint16_t>(mb.codedBits[0] & 0xFFFF);
  d.sliceId = mb.sliceNum;
  d.disableIdc = static_cast<uint8_t>(mb.lfDisableIdc);
  d.filterOffsetA = mb.lfAlphaOffset;
  d.filterOffsetB = mb.lfBetaOffset;
  d.qp = mb.qp;
  d.qpC[0] = mb.qpC[0];
  d.qpC[1] = mb.qpC[1];
  const MbPosition pos = PositionOf(layer_.pic.grid, addr);
  const BlockMotion* m = picture.mbMotion(pos.mbX, pos.mbY);
  // The picture stores motion in rows of blocksPerRow blocks, the summary as 16 consecutive ones:
  // row 2 goes to entries 8 to 11.
  for (int y = 0; y < 4; ++y)
    std::memcpy(&d.motion[4 * y], m + y * picture.blocksPerRow, 4 * sizeof(BlockMotion));
  deblockGathered_[addr] = 1;
}

void SliceDecoder::Deblock(DecodedPicture& picture) {
  // Comes first, because the filter below overwrites the samples in place.
  KeepStageSamples(layer_, picSizeInMbs_);
  PictureAnalysis& a = *picture.analysis;
  strengths_.resize(static_cast<size_t>(picSizeInMbs_));
  const MbGrid& grid = layer_.pic.grid;
  // Macroblocks are gathered as they are decoded, while their record and motion are in cache;
  // those no slice decoded in full are gathered now.
  for (int addr = 0; addr < picSizeInMbs_; ++addr) {
    if (!deblockGathered_[addr]) GatherDeblockMb(addr);
  }
  // Must follow the gathering, which would put the record's own QP back. With 8-bit luma this
  // meets macroblocks of qp 0, with 10-bit luma, where the offset is 12, those of qp -12.
  if (params_.transformBypass) {
    for (int addr = 0; addr < picSizeInMbs_; ++addr) {
      if (a.mbRecords[addr].qp + params_.qpBdOffsetY != 0) continue;
      // Lossless macroblocks filter with the QPs of QPY 0 (QP'Y is 0 for them).
      DeblockMb& d = deblockMbs_[addr];
      d.qp = 0;
      for (int c = 0; c < 2; ++c)
        d.qpC[c] = static_cast<int8_t>(ChromaQp(0, params_.chromaQpOffset[c], params_.qpBdOffsetC));
    }
  }
  DeblockGeometry geometry;
  geometry.widthMbs = picture.picWidthInMbs;
  geometry.heightMbs = picture.picHeightInMbs;
  geometry.chromaArrayType = params_.chromaArrayType;
  // MBAFF is tested first because such a picture also has the structure kFrame.
  geometry.structure = grid.mbaff                    ? DeblockStructure::kMbaffFrame
                       : picture.structure == kFrame ? DeblockStructure::kFrame
                                                     : DeblockStructure::kField;
  DeblockPlanes planes;
  planes.luma = DeblockPlaneOf(picture.luma, params_.bitDepthY);
  // Monochrome pictures have empty chroma planes, whose descriptors keep their default state.
  for (int c = 0; c < 2; ++c)
    if (!picture.chroma[c].empty())
      planes.chroma[c] = DeblockPlaneOf(picture.chroma[c], params_.bitDepthC);
  DeblockPicture(geometry, deblockMbs_, planes, strengths_);
  // Copies the strengths into the picture's analysis, since strengths_ is reused for the next
  // picture.
  for (int addr = 0; addr < picSizeInMbs_; ++addr)
    std::memcpy(a.edgeStrengths[addr].data(), &strengths_[addr], sizeof(MbStrengths));
}

}  // namespace kelo
