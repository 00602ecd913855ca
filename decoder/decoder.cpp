/*
 * Drives decoding from parsed slice headers to stored pictures. The picture under way is current_:
 * StartPicture creates it from header_, DecodeNextPicture runs its slices until the read status
 * reports a new picture or the end, and FinishPicture moves it into dpb_. state_, pocState_ and
 * references_ link these steps, and their order matters, since reading the next slice replaces
 * header_. Seek, Resume, Restore and Resynchronise move the reader, set the state that must match
 * the new position and then read a slice. carry() and course() extract state that SameCarry and
 * SameCourse compare.
 */
#include "decoder/decoder.h"

#include "base/limits.h"
#include "decoder/frame_num_gap.h"
#include "decoder/ref_lists.h"
#include "records/picture_analysis.h"
#include "records/picture_bytes.h"

namespace kelo {

namespace {

// toolFlags bit of a slice type.
uint32_t SliceTypeTool(int sliceType) {
  switch (sliceType) {
    case kSliceP:
      return kToolPSlices;
    case kSliceB:
      return kToolBSlices;
    case kSliceI:
      return kToolISlices;
    case kSliceSP:
      return kToolSPSlices;
    default:
      return kToolSISlices;
  }
}

bool SameTables(const ParameterSetTables& a, const ParameterSetTables& b) {
  const auto same = [](const auto& x, const auto& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      // Settles entries that compare equal, two empty ones among them, so the comparison of
      // contents below is reached only when both sides are filled.
      if (x[i] == y[i]) continue;
      if (!x[i] || !y[i] || !(*x[i] == *y[i])) return false;
    }
    return true;
  };
  return same(a.sps, b.sps) && same(a.pps, b.pps);
}

}  // namespace

// Only the fields listed here take part, so a field added to DecoderCarry goes unnoticed by this
// test and by SameCourse until it is added here too.
bool SameCarry(const DecoderCarry& a, const DecoderCarry& b) {
  return SameTables(a.tables, b.tables) && a.seiSummary == b.seiSummary &&
         a.toneMapping == b.toneMapping && a.toneMappingPending == b.toneMappingPending &&
         a.spsSeen == b.spsSeen && a.decodedCount == b.decodedCount &&
         a.trackedFrameNum == b.trackedFrameNum && a.recovery == b.recovery &&
         a.recoveryOutputSeen == b.recoveryOutputSeen;
}

bool SameCourse(const DecoderCourse& a, const DecoderCourse& b) {
  // Without an active sequence parameter set on both sides the answer is no, even when both lack
  // one: the comparison of the order count states below needs a pic_order_cnt_type. Once the sets
  // are equal, the type of a serves for both.
  if (!a.activeSps || !b.activeSps || !(*a.activeSps == *b.activeSps)) return false;
  return SameCarry(a.carry, b.carry) && a.dpb == b.dpb &&
         a.poc.SameFor(b.poc, a.activeSps->pic_order_cnt_type) &&
         a.prevRefFrameNum == b.prevRefFrameNum;
}

Decoder::Decoder(DecoderListener& listener, Reporter& reporter, const Limits& limits)
    : listener_(listener),
      reporter_(reporter),
      limits_(limits),
      sets_(limits),
      dpb_(*this, reporter) {}

Decoder::~Decoder() = default;

void Decoder::Open(const std::string& path, int kind, SyntaxFile* syntaxFile) {
  Open(NalReader::Open(path, kind, reporter_), syntaxFile);
}

// Takes ownership of the reader but reads nothing yet. syntaxFile stays with the caller and may be
// null, in which case WriteSectionMarker writes no line.
void Decoder::Open(std::unique_ptr<NalReader> reader, SyntaxFile* syntaxFile) {
  reader_ = std::move(reader);
  syntaxFile_ = syntaxFile;
}

// The buffer's frames, the picture being decoded and the ring entries a step needs beside the
// buffer (its size + 3) must fit the memory budget, with the pool's free planes and the stages
// rebuilt for the picture looked at.
void Decoder::CheckSequence(const SeqParamSet& sps, const ActiveFormat& format) {
  const int frames = DpbSizeFromLevel(sps);
  const PictureFormat pictureFormat = PictureFormatOf(sps);
  const int64_t frameBytes = FrameBytes(pictureFormat);
  // For a buffer of 4 frames this is 4 + 1 + (4 + 3) = 12 frames, which is 2 * 4 + 4. The count is
  // widened to 64 bits before it is multiplied.
  const int64_t needed = (2 * int64_t{frames} + 4) * frameBytes +
                         RebuiltStagesBytes(pictureFormat) + int64_t{PlanePool::kMaxFreeBytes};
  if (needed > limits_.memoryBudgetBytes) {
    FailF(kRangeCode,
          "picture size %dx%d with a buffer of %d frames needs %lld MB, beyond the memory budget "
          "of %lld MB",
          format.width, format.height, frames, static_cast<long long>(needed >> 20),
          static_cast<long long>(limits_.memoryBudgetBytes >> 20));
  }
  // Leaves out the ring entries and the rebuilt stages: a buffer of 4 frames gives 5 frames plus
  // the pool's limit.
  bufferBytes_ = (int64_t{frames} + 1) * frameBytes + int64_t{PlanePool::kMaxFreeBytes};
}

void Decoder::SequenceActivated(const SeqParamSet& sps, const ActiveFormat&,
                                bool noOutputOfPriorPics) {
  // Frames of the previous sequence leave before Init sets the buffer up for the new one. At the
  // first activation there are none, and Init runs alone.
  if (dpb_.initialised()) {
    if (noOutputOfPriorPics) {
      dpb_.Clear();
    } else {
      dpb_.Flush();
    }
  }
  dpb_.Init(sps);
}

void Decoder::WriteSectionMarker() {
  if (syntaxFile_) {
    // Taken before the line is written, so the section begins with its own "Dec No" line.
    // FinishPicture later copies this offset into the picture's analysis.
    state_.syntaxSectionStart = syntaxFile_->Tell();
    syntaxFile_->LineF(0, "Dec No %d", state_.decodedCount);
  }
  state_.lastSectionNumber = state_.decodedCount;
}

void Decoder::StartPicture() {
  // The previous picture is stored first, so that the restore point offered next has it in the
  // buffer and still precedes every change made for the new picture.
  if (current_) FinishPicture();
  OfferRestorePoint();
  const SeqParamSet& sps = *sets_.activeSps();
  const ActiveFormat& format = sets_.activeFormat();
  const SliceHeaderRecord& rec = header_.record;
  const SliceDerived& d = header_.derived;
  const unsigned maxFrameNum = static_cast<unsigned>(format.MaxFrameNum);
  const unsigned frameNum = static_cast<unsigned>(rec.frame_num);

  // The recovery frame lies frameCnt frames ahead, modulo MaxFrameNum: with frame_num 14, a count
  // of 5 and a maximum of 16 it is (14 + 5) % 16 = 3.
  if (state_.recovery.pending)
    state_.recovery.frameNum =
        static_cast<int>((frameNum + state_.recovery.frameCnt) % maxFrameNum);
  // An IDR picture is its own recovery point, which overrides the value computed above. Setting
  // prevRefFrameNum to its frame_num also keeps the gap test below from firing.
  if (d.IdrPicFlag) {
    state_.recovery.frameNum = static_cast<int>(frameNum);
    state_.prevRefFrameNum = frameNum;
  }
  // frame_num may repeat the previous reference value or follow it by one, with wrap-around. With
  // a maximum of 16 and a previous value of 15, both 15 and 0 pass, while 2 means that 0 and 1 are
  // missing. The test is skipped while a recovery is pending.
  if (!state_.recovery.pending && frameNum != state_.prevRefFrameNum &&
      frameNum != (state_.prevRefFrameNum + 1) % maxFrameNum) {
    if (!sps.gaps_in_frame_num_value_allowed_flag)
      Fail(kLossCode, "An unintentional loss of pictures occurs");
    state_.prevRefFrameNum =
        FillFrameNumGap(dpb_, pocState_, sps, state_.prevRefFrameNum, frameNum, state_.poc);
  }
  // Only reference pictures advance the value. After reference 5, a non-reference picture 6 leaves
  // it at 5, so a following picture with frame_num 6 is no gap either.
  if (d.nal_ref_idc != 0) state_.prevRefFrameNum = frameNum;

  const PictureStructure structure = static_cast<PictureStructure>(header_.derived.structure);
  PocInput in;
  in.structure = structure;
  in.idr = d.IdrPicFlag != 0;
  in.reference = d.nal_ref_idc != 0;
  in.frameNum = frameNum;
  in.picOrderCntLsb = rec.pic_order_cnt_lsb;
  in.deltaPicOrderCntBottom = rec.delta_pic_order_cnt_bottom;
  in.deltaPicOrderCnt[0] = rec.delta_pic_order_cnt[0];
  in.deltaPicOrderCnt[1] = rec.delta_pic_order_cnt[1];
  // Runs after the gap filling, which works on the same pocState_, and before the picture is
  // created, which takes its order counts from the result.
  state_.poc = pocState_.Compute(sps, in);
  if (state_.poc.idrFrameNumNonZero)
    listener_.OnDirectMessage(kMinorFaultCode, kIdrFrameNumMessage);
  // INT_MAX stands for "not known yet", so the first picture with the recovery frame_num fixes the
  // order count and later ones with the same number leave it alone.
  if (static_cast<int>(frameNum) == state_.recovery.frameNum && state_.recovery.poc == INT_MAX)
    state_.recovery.poc = state_.poc.framePoc;

  const PictureUse use = listener_.UseOfPicture();
  // A reference picture that is passed over is still decoded, because later pictures may predict
  // from it. Non-reference pictures passed over and pictures read for their headers skip their
  // slice data.
  decodesSamples_ = use == PictureUse::kShown || use == PictureUse::kSamples ||
                    use == PictureUse::kRecordsOnly ||
                    (use == PictureUse::kPassedOver && d.nal_ref_idc != 0);
  // Also true for pictures whose slice data is skipped, so the tests in FinishPicture combine it
  // with decodesSamples_ or headersOnly_.
  reconstructs_ = use != PictureUse::kRecordsOnly;
  // Nothing reads the samples or motion of a picture read for its headers (separate colour
  // planes share the picture's chroma planes).
  headersOnly_ = use == PictureUse::kHeadersOnly && !sps.separate_colour_plane_flag;
  current_ =
      CreatePicture(structure, PictureFormatOf(sps), !headersOnly_, &planePool_, !headersOnly_);
  DecodedPicture& p = *current_;
  // Nor its macroblock records: only the values of the picture and its slices are read.
  p.analysis = headersOnly_ ? std::make_shared<PictureAnalysis>()
                            : CreateAnalysis(p, use == PictureUse::kShown, &planePool_);
  p.topPoc = state_.poc.topPoc;
  p.bottomPoc = state_.poc.bottomPoc;
  p.framePoc = state_.poc.framePoc;
  p.poc = structure == kTopField ? p.topPoc : structure == kBottomField ? p.bottomPoc : p.framePoc;
  p.qp = header_.derived.SliceQPY;
  p.sliceType = header_.derived.sliceType;
  p.usedForReference = d.nal_ref_idc != 0;
  p.idrFlag = d.IdrPicFlag != 0;
  p.marking = rec.marking;
  p.mbaffFrameFlag = d.MbaffFrameFlag != 0;
  p.picNum = static_cast<int>(frameNum);
  p.frameNum = frameNum;
  p.recoveryFrame = static_cast<int>(frameNum) == state_.recovery.frameNum;
  // The message applies to one picture: the first one started after it takes the values and clears
  // the pending mark.
  if (toneMappingPending_) {
    p.toneMappingPresent = true;
    p.toneMapId = toneMapping_.tone_map_id;
    p.toneMappingBitDepth = toneMapping_.coded_data_bit_depth;
    p.toneMappingTable = toneMapping_.table;
    toneMappingPending_ = false;
  }
  sliceDecoder_.StartPicture(p, p.mbaffFrameFlag);
  colourPlanes_.StartPicture(p, sps.separate_colour_plane_flag != 0);
  state_.currentSliceNumber = 0;
  state_.decodedMbCount = 0;
}

void Decoder::BuildReferenceLists() {
  // Cleared before the slice type is looked at, so that an intra slice leaves empty lists instead
  // of those of the slice before it.
  for (auto& l : references_.lists) l.clear();
  for (auto& l : references_.ids.lists) l.clear();
  const int type = header_.derived.sliceType;
  if (type == kSliceI || type == kSliceSI) return;
  // Needs current_ for its order count, so StartPicture must have run for this picture.
  const RefListSlice slice =
      RefListSliceOf(header_, current_->poc, sets_.activeSps()->pic_order_cnt_type,
                     state_.recovery.nonConformingStart);
  BuildRefPicLists(dpb_, slice, references_.lists);
  StoreListIdentifiers(references_.lists, references_.ids);
}

// Expects header_ to hold a slice of current_ that is not decoded yet. With no picture under way
// it reports the end of the stream.
int Decoder::DecodeNextPicture() {
  if (!current_) {
    status_ = kEndOfStream;
    return status_;
  }
  for (;;) {
    const SliceHeaderRecord& rec = header_.record;
    // A redundant slice is dropped only if its frame_num equals that of the last slice decoded.
    // Otherwise no primary slice of that frame_num came just before, and it is decoded like any
    // other.
    if (rec.redundant_pic_cnt > 0 && rec.frame_num == state_.trackedFrameNum) {
      current_->analysis->toolFlags |= kToolRedundantSlices;  // discarded, but present
      status_ = ReadNextSlice();
      if (status_ == kEndOfStream || status_ == kNewPicture) break;
      continue;
    }
    state_.trackedFrameNum = rec.frame_num;
    DecodeSlice();
    // Must come before the next read, which replaces header_, and after DecodeSlice, so that a
    // slice that fails there leaves no record.
    RecordSlice();
    ++state_.currentSliceNumber;
    status_ = ReadNextSlice();
    if (status_ == kEndOfStream || status_ == kNewPicture) break;
  }
  // No further picture will start and thereby finish this one, so it is finished here.
  if (status_ == kEndOfStream) FinishAtEnd();
  return status_;
}

void Decoder::FinishAtEnd() {
  try {
    FinishPicture();
  } catch (const StreamError&) {
    // Remembers that the end was reached with an error, while the exception still goes on to the
    // caller. Flush does the same.
    endClean_ = false;
    throw;
  }
}

void Decoder::DecodeSlice() {
  // Slice numbers count from 0, so the numbers up to maxSlicesPerPicture - 1 are accepted.
  if (state_.currentSliceNumber >= kLimits.maxSlicesPerPicture)
    Fail(kSyntaxCode, "maximum slices number exceeded");
  const int type = header_.derived.sliceType;
  const bool inter = type != kSliceI && type != kSliceSI;
  // With separately coded colour planes the slice decodes into its plane, from that plane of
  // its reference pictures.
  const int plane = header_.record.colour_plane_id;
  SliceDecoder& decoder = colourPlanes_.decoderOf(plane, sliceDecoder_);
  decoder.StartSlice(*sets_.activeSps(), *sets_.activePps(), sets_.activeFormat(), header_,
                     state_.currentSliceNumber, sliceReader_,
                     inter ? &colourPlanes_.referencesOf(plane, references_) : nullptr, reporter_);
  if (type == kSliceB) {
    // Direct prediction reads the motion of the first picture of list 1.
    for (const int list : {1, 3, 5}) {
      const std::vector<const DecodedPicture*>& l = references_.lists[list];
      // The mark spreads: a B picture whose direct vectors would come from unknown motion is
      // marked itself, and so affects later pictures that have it first in such a list.
      if (!l.empty() && l[0]->contentsUnknown) current_->contentsUnknown = true;
    }
  }
  // The macroblocks of SP slices are decoded with their prediction also for their records:
  // from a placeholder, which has no samples, the slice is not decoded.
  bool fromPlaceholder = false;
  // One placeholder anywhere in list 0 is enough, whether or not a macroblock refers to it. The
  // slice then stops at the return below, after its reference identifiers and header have been
  // stored.
  if (type == kSliceSP)
    for (const DecodedPicture* p : references_.lists[0])
      fromPlaceholder = fromPlaceholder || p->contentsUnknown;
  if (fromPlaceholder) current_->contentsUnknown = true;
  if (inter) {
    std::vector<SliceRefIds>& ids = current_->sliceRefIds;
    if (static_cast<int>(ids.size()) <= state_.currentSliceNumber)
      ids.resize(state_.currentSliceNumber + 1);
    ids[state_.currentSliceNumber] = references_.ids;
  }
  // The first-slice test compares with this slice from here on, so that a slice that fails
  // half-way still separates its picture from the next one.
  previousSlice_ = header_;
  if (!decodesSamples_ || fromPlaceholder) return;
  // Holds an address only while slice data is being decoded. An exception skips the reset to -1
  // below, which Resynchronise then makes up for.
  state_.sliceDataMbAddr = state_.currentMbAddr;
  decoder.DecodeSliceData(sliceGroups_, state_.sliceDataMbAddr,
                          colourPlanes_.decodedMbCountOf(plane, state_.decodedMbCount),
                          reconstructs_);
  state_.sliceDataMbAddr = -1;
}

void Decoder::RecordSlice() {
  PictureAnalysis& a = *current_->analysis;
  const int type = header_.derived.sliceType;
  a.toolFlags |= SliceTypeTool(type);
  if (header_.record.disable_deblocking_filter_idc != 1) a.toolFlags |= kToolInLoopFilter;
  if (header_.record.field_pic_flag) a.toolFlags |= kToolFieldCoding;
  // Taken per slice: when the picture is finished the header may be the next picture's.
  if (header_.record.redundant_pic_cnt != 0) a.toolFlags |= kToolRedundantSlices;
  const PicParamSet& pps = *sets_.activePps();
  // P and SP slices follow the flag weighted_pred_flag, whereas B slices have an idc of their own,
  // in which both explicit and implicit weighting are non-zero.
  const bool weighted = (pps.weighted_pred_flag && (type == kSliceP || type == kSliceSP)) ||
                        (pps.weighted_bipred_idc != 0 && type == kSliceB);
  lastSliceWeighted_ = weighted;
  a.sliceHeaders.push_back(header_.record);
  SliceRefList refs;
  if (type != kSliceI && type != kSliceSI) {
    for (int list = 0; list < 2; ++list) {
      const std::vector<const DecodedPicture*>& l = references_.lists[list];
      refs.count[list] = list == 1 && type != kSliceB ? 0 : static_cast<int>(l.size());
      // The order count goes into the upper 16 bits and the decoding number into the lower: order
      // count 8 and number 3 give 8 * 65536 + 3 = 524291. Decoding numbers wrap here, so 65537 is
      // stored as 1. Entries stop at 32, while count keeps the full length of the list.
      for (int i = 0; i < refs.count[list] && i < 32; ++i)
        refs.entries[list][i] = (l[i]->poc << 16) | (l[i]->decodingNumber & 0xFFFF);
    }
  }
  // Intra slices get an entry as well, which keeps this vector in step with sliceHeaders.
  a.sliceRefLists.push_back(refs);
}

// Completes the samples, fills in the picture's analysis, stores the picture and moves the
// counters on, in that order. It does nothing without a picture, so it may be called again. Facts
// about single slices must come from what RecordSlice kept, as header_ may have moved on.
void Decoder::FinishPicture() {
  if (!current_) return;
  DecodedPicture& p = *current_;
  PictureAnalysis& a = *p.analysis;
  if (reconstructs_ && !headersOnly_) {
    InitialiseUndecodedMacroblocks(p);
    for (const std::shared_ptr<DecodedPicture>& plane : p.colourPlanes)
      if (plane) InitialiseUndecodedMacroblocks(*plane);
  } else {
    // Without reconstruction there is no concealment to run, so a picture with at least one faulty
    // macroblock record is counted here, once, however many it has.
    for (const MbRecord& mb : a.mbRecords) {
      if (mb.errFlag) {
        ++concealedPictures_;
        break;
      }
    }
  }
  if (reconstructs_ && decodesSamples_) {
    // Undecoded macroblocks have been initialised above, before the filter reads them. Concealment
    // follows the filter, so the samples it fills in are not filtered afterwards.
    sliceDecoder_.Deblock(p);
    colourPlanes_.Deblock();
    // references_ still holds the lists of the last decoded slice.
    concealment_.ConcealPicture(p, references_.lists[0]);
    colourPlanes_.Conceal(concealment_, references_);
  }
  colourPlanes_.FinishPicture(p);

  const SeqParamSet& sps = *sets_.activeSps();
  const PicParamSet& pps = *sets_.activePps();
  p.decodingNumber = state_.decodedCount;
  a.decodingNumber = state_.decodedCount;
  if (p.contentsUnknown) lastUnknownDecoded_ = p.decodingNumber;
  a.syntaxOffset = state_.syntaxSectionStart;
  a.seiSummary = seiSummary_;
  if (p.mbaffFrameFlag) a.toolFlags |= kToolMbaff;
  a.toolFlags |= pps.entropy_coding_mode_flag ? kToolCabac : kToolCavlc;
  if (lastSliceWeighted_) a.toolFlags |= kToolWeightedPrediction;
  if (pps.num_slice_groups_minus1 > 0) a.toolFlags |= kToolFmoAso;
  if (pps.pic_scaling_matrix_present_flag || sps.seq_scaling_matrix_present_flag)
    a.toolFlags |= kToolScalingMatrices;
  if (pps.second_chroma_qp_index_offset != 0) a.toolFlags |= kToolSeparateChromaQp;
  if (sps.chroma_format_idc == 0) a.toolFlags |= kToolMonochrome;
  const ActiveFormat& format = sets_.activeFormat();
  if (format.BitDepthY > 8) a.toolFlags |= kToolLumaAbove8Bits;
  // With separate colour planes each plane is coded like luma and there are no chroma arrays, so
  // the chroma bit depth does not count.
  const bool chromaArrays = sps.chroma_format_idc != 0 && !sps.separate_colour_plane_flag;
  if (chromaArrays && format.BitDepthC > 8) a.toolFlags |= kToolChromaAbove8Bits;
  if (sps.chroma_format_idc == 2) a.toolFlags |= kToolChroma422;
  if (sps.chroma_format_idc == 3) a.toolFlags |= kToolChroma444;
  if (sps.separate_colour_plane_flag) a.toolFlags |= kToolSeparateColourPlanes;
  if (sps.qpprime_y_zero_transform_bypass_flag) a.toolFlags |= kToolTransformBypass;

  // current_ is emptied before the buffer takes the picture, so an error in Store cannot lead to
  // the same picture being finished twice. The local pointer keeps it alive for ApplyMmco5.
  std::shared_ptr<DecodedPicture> picture = std::move(current_);
  current_.reset();
  state_.currentSliceNumber = 0;
  // After memory management operation 5 the picture counts as having frame_num 0, so the gap test
  // of the next picture must start from 0 as well.
  if (dpb_.Store(picture)) {
    pocState_.ApplyMmco5(*picture);
    state_.prevRefFrameNum = 0;
  }
  // Advanced after the picture took its number and before the marker is written: once picture 7 is
  // finished, the new section is already headed 8.
  ++state_.decodedCount;
  SendEvent(0, 0, true, state_.decodedCount);
  WriteSectionMarker();
}

void Decoder::Flush() {
  if (!dpb_.initialised()) return;
  try {
    // Any other value of atEnd_ leaves the frames in the buffer untouched.
    if (atEnd_ == InputEnd::kDrop) {
      dpb_.Clear();
    } else if (atEnd_ == InputEnd::kFlush) {
      dpb_.Flush();
    }
  } catch (const StreamError&) {
    endClean_ = false;
    throw;
  }
}

DecoderCarry Decoder::carry() const {
  DecoderCarry c;
  c.tables = sets_.tables();
  c.seiSummary = seiSummary_;
  c.toneMapping = toneMapping_;
  c.toneMappingPending = toneMappingPending_;
  c.spsSeen = spsSeen_;
  // A picture under way counts as if it were finished: at decodedCount 7 with current_ set the
  // carry says 8, the number Resume gives to the next picture. firstPicture adds the same one, and
  // both together still add only one.
  c.decodedCount = state_.decodedCount + (current_ || state_.firstPicture ? 1 : 0);
  c.trackedFrameNum = state_.trackedFrameNum;
  c.recovery = state_.recovery;
  // The output of the recovery frame gates the output only after a start at a recovery point.
  c.recoveryOutputSeen = state_.recovery.nonConformingStart && dpb_.recoveryOutputSeen();
  return c;
}

DecoderCourse Decoder::course() const {
  DecoderCourse c;
  c.carry = carry();
  c.dpb = dpb_.outline();
  c.poc = pocState_;
  c.prevRefFrameNum = state_.prevRefFrameNum;
  c.activeSps = sets_.sharedActiveSps();
  return c;
}

// Needs an opened reader. atEnd has no effect until Flush runs, which Seek also calls.
void Decoder::EndInputAt(int64_t end, InputEnd atEnd) {
  reader_->SetEnd(end);
  atEnd_ = atEnd;
}

// Sets only what the carry holds. Unlike Restore it leaves current_, the frames in the buffer,
// pocState_ and previousSlice_ alone, so it belongs before the first picture of a decoder. All
// state is in place before the read, which already works with it.
int Decoder::Resume(const DecoderCarry& c, int64_t start) {
  sets_.Restore(c.tables);
  seiSummary_ = c.seiSummary;
  toneMapping_ = c.toneMapping;
  toneMappingPending_ = c.toneMappingPending;
  spsSeen_ = c.spsSeen;
  state_.firstPicture = false;
  state_.decodedCount = c.decodedCount;
  state_.lastSectionNumber = c.decodedCount - 1;  // the next picture's section starts here
  state_.trackedFrameNum = c.trackedFrameNum;
  state_.recovery = c.recovery;
  dpb_.SetNonConformingStart(c.recovery.nonConformingStart);
  dpb_.SetRecoveryOutputSeen(c.recoveryOutputSeen);
  reader_->Seek(start);
  status_ = ReadNextSlice();
  return status_;
}

int Decoder::Seek(int64_t position, int decodedCount, const ParameterSetTables* sets) {
  // The picture under way is dropped without being stored, while the frames already in the buffer
  // leave as atEnd_ demands.
  current_.reset();
  Flush();
  if (sets != nullptr) sets_.Restore(*sets);
  // The slice read at the new position must not be compared with one from before the jump. A null
  // sets keeps the present parameter sets.
  previousSlice_.reset();
  state_.decodedCount = decodedCount;
  state_.lastSectionNumber = decodedCount - 1;  // the picture gets a new section
  reader_->Seek(position);
  status_ = ReadNextSlice();
  return status_;
}

void Decoder::OfferRestorePoint() {
  const SeqParamSet& sps = *sets_.activeSps();
  // The listener is asked last, so it hears only of pictures for which a point can be made: no IDR
  // picture, no field or MBAFF coding, no separate colour planes, and a buffer already set up.
  if (header_.derived.IdrPicFlag || !sps.frame_mbs_only_flag || sps.separate_colour_plane_flag ||
      !dpb_.initialised() || !listener_.WantsRestorePoint(state_.decodedCount))
    return;
  auto point = std::make_shared<DecoderRestorePoint>();
  // The start of the unit whose header was just read, so that Restore reads this slice again.
  // previousSlice_, saved below, still belongs to the picture before, so the slice again opens a
  // new picture.
  point->resumeOffset = unitStart_;
  point->sets = sets_;
  point->dpb = dpb_.Save();
  point->poc = pocState_;
  point->state = state_;
  point->previousSlice = previousSlice_;
  point->seiSummary = seiSummary_;
  point->toneMapping = toneMapping_;
  point->toneMappingPending = toneMappingPending_;
  point->spsSeen = spsSeen_;
  point->concealment = concealment_;
  listener_.OnRestorePoint(std::move(point));
}

// The counterpart of OfferRestorePoint: a member saved there must be put back here before the
// read. The point is only copied from, so it can be used repeatedly.
int Decoder::Restore(const DecoderRestorePoint& point) {
  current_.reset();
  sets_ = point.sets;
  dpb_.Restore(point.dpb);
  pocState_ = point.poc;
  state_ = point.state;
  previousSlice_ = point.previousSlice;
  seiSummary_ = point.seiSummary;
  toneMapping_ = point.toneMapping;
  toneMappingPending_ = point.toneMappingPending;
  spsSeen_ = point.spsSeen;
  concealment_ = point.concealment;
  reader_->Seek(point.resumeOffset);
  status_ = ReadNextSlice();
  return status_;
}

DecoderRestorePoint PlaceholderCopy(const DecoderRestorePoint& point) {
  DecoderRestorePoint copy = point;
  // Replaces only the buffer's part in the copy; the point passed in keeps its own.
  copy.dpb = PlaceholderCopy(point.dpb);
  return copy;
}

int64_t DecoderRestorePoint::Macroblocks() const {
  int64_t mbs = 0;
  // Empty buffers add nothing. Two frames of 1920x1088 give 2 * 120 * 68 = 16320.
  for (const FrameBuffer& buffer : dpb.buffers)
    if (buffer.frame) mbs += buffer.frame->picSizeInMbs;
  return mbs;
}

int Decoder::Resynchronise() {
  state_.sliceDataMbAddr = -1;
  // Resume behind the unit that failed; a failure before any byte was consumed skips one.
  const int64_t position = reader_->Tell();
  // Guarantees progress, as the same unit would otherwise fail again without end. With the unit at
  // 1000, a reader at 1450 stays there and one still at 1000 goes to 1001. current_ is kept, so
  // the slices already decoded are not lost.
  reader_->Seek(position > unitStart_ ? position : unitStart_ + 1);
  status_ = ReadNextSlice();
  if (status_ == kEndOfStream) FinishAtEnd();
  return status_;
}

}  // namespace kelo
