/*
 * Holds the decoded frames and fields of one stream, marks which remain references, and decides
 * when each leaves for output. A finished picture enters through Store, which runs its marking
 * commands, tries to pair it with a waiting field, frees room by removing or outputting older
 * frames, and inserts it. The buffer masks are the authority on reference state: the flags in the
 * pictures and the short-term and long-term lists are derived from them and must be refreshed
 * after a change. Init has to come before the first Store, because it sets the capacity and the
 * numbering range.
 */
#include "decoder/dpb.h"

#include <algorithm>
#include <cstring>

#include "base/limits.h"

namespace kelo {

namespace {

// MaxDpbMbs of Table A-1 by level_idc (level 1b, signalled as level_idc 11 with
// constraint_set3_flag, is handled before the table is read).
struct LevelDpbSize {
  int levelIdc;
  int maxDpbMbs;
};
constexpr LevelDpbSize kLevelDpbSizes[] = {
    {9, 396},     {10, 396},    {11, 900},    {12, 2376},   {13, 2376},   {20, 2376},   {21, 4752},
    {22, 8100},   {30, 8100},   {31, 18000},  {32, 20480},  {40, 32768},  {41, 32768},  {42, 34816},
    {50, 110400}, {51, 184320}, {52, 184320}, {60, 696320}, {61, 696320}, {62, 696320},
};
constexpr int kLevel1bMaxDpbMbs = 396;

// Mask bits of the parts of a frame buffer.
constexpr uint8_t kTopPart = 1;
constexpr uint8_t kBottomPart = 2;
constexpr uint8_t kFramePart = 3;

// The parts are bits, so the two fields of a buffer add up to the frame: 1 | 2 = 3. A usedMask of
// 3 therefore means a complete frame, whether it was decoded as one or joined from two fields.
uint8_t PartOf(PictureStructure structure) {
  return structure == kFrame ? kFramePart : structure == kTopField ? kTopPart : kBottomPart;
}

DecodedPicture* PartPicture(FrameBuffer& buffer, uint8_t part) {
  return part == kFramePart ? buffer.frame.get()
         : part == kTopPart ? buffer.topField.get()
                            : buffer.bottomField.get();
}

// The pictures' reference flags follow the buffer's masks.
void SyncFlags(FrameBuffer& buffer) {
  // The frame counts as a reference only when both of its bits are set. With referenceMask 2 the
  // bottom field is still a reference, while the top field and the frame are not. In the same way
  // a frame with one long-term field is not itself long-term. Parts without a picture are skipped.
  for (uint8_t part : {kFramePart, kTopPart, kBottomPart}) {
    DecodedPicture* p = PartPicture(buffer, part);
    if (!p) continue;
    p->usedForReference = (buffer.referenceMask & part) == part;
    p->isLongTerm = p->usedForReference && (buffer.longTermMask & part) == part;
    if (p->isLongTerm) p->longTermFrameIdx = buffer.longTermFrameIdx;
  }
}

// Clears the parts from both masks, so that no long-term bit outlives its reference bit. The index
// lists are not rebuilt here, which lets callers loop over shortTerm_ or longTerm_ while
// unmarking; they must call RebuildIndex afterwards.
void UnmarkParts(FrameBuffer& buffer, uint8_t parts) {
  buffer.referenceMask &= ~parts;
  buffer.longTermMask &= ~parts;
  SyncFlags(buffer);
}

void UnmarkLongTermParts(FrameBuffer& buffer) {
  // The mask is passed by value, so clearing it inside UnmarkParts does not change which parts are
  // cleared. A short-term field in the same buffer stays a reference.
  UnmarkParts(buffer, buffer.longTermMask);
}

// One field of a frame: a view of the frame's rows of that parity, without motion of its own
// (co-located motion is read from the frame).
std::shared_ptr<DecodedPicture> SplitField(DecodedPicture& frame, PictureStructure parity) {
  auto field = std::make_shared<DecodedPicture>();
  DecodedPicture& f = *field;
  const bool bottom = parity == kBottomField;
  CopySharedPictureValues(frame, f);
  f.structure = parity;
  f.id = FieldIdOf(frame.id, parity);
  f.topPoc = frame.topPoc;
  f.bottomPoc = frame.bottomPoc;
  f.framePoc = frame.framePoc;
  // The field's own order count is that of its parity, while topPoc, bottomPoc and framePoc repeat
  // the frame's values.
  f.poc = bottom ? frame.bottomPoc : frame.topPoc;
  f.decodingNumber = frame.decodingNumber;
  f.codedFrame = true;
  f.mbaffFrameFlag = frame.mbaffFrameFlag;
  f.height = frame.height / 2;
  f.chromaHeight = frame.chromaHeight / 2;
  f.picHeightInMbs = frame.picHeightInMbs / 2;
  f.picSizeInMbs = f.picWidthInMbs * f.picHeightInMbs;
  f.luma = Plane::FieldOf(frame.luma, bottom);
  // A picture without chroma has empty planes, of which no field view is taken.
  if (!frame.chroma[0].empty()) {
    f.chroma[0] = Plane::FieldOf(frame.chroma[0], bottom);
    f.chroma[1] = Plane::FieldOf(frame.chroma[1], bottom);
  }
  // Both links are plain pointers and keep nothing alive. The caller has to hold the returned
  // field together with the frame, as DeriveFields does by storing both in one buffer.
  f.frame = &frame;
  (bottom ? frame.bottomField : frame.topField) = &f;
  return field;
}

// Copies the samples into a new plane, unlike the views SplitField makes: row y of the top field
// becomes row 2y and row y of the bottom field row 2y + 1. The sizes are taken from the top field,
// so both fields need the same dimensions. An empty top plane gives an empty result, which covers
// pictures without chroma.
Plane InterleaveRows(const Plane& top, const Plane& bottom) {
  if (top.empty()) return {};
  Plane frame(top.width(), top.height() * 2, nullptr, top.sampleBytes());
  for (int y = 0; y < top.height(); ++y) {
    std::memcpy(frame.rowBytes(2 * y), top.rowBytes(y), top.rowByteCount());
    std::memcpy(frame.rowBytes(2 * y + 1), bottom.rowBytes(y), bottom.rowByteCount());
  }
  return frame;
}

// The frame of two fields, samples interleaved; order counts from the fields. The frame links
// to the fields; the fields' links back are the caller's choice.
std::shared_ptr<DecodedPicture> CombineFields(DecodedPicture& top, DecodedPicture& bottom) {
  auto frame = std::make_shared<DecodedPicture>();
  DecodedPicture& f = *frame;
  CopySharedPictureValues(top, f);
  f.structure = kFrame;
  f.id = FrameIdOf(top.id);
  f.topPoc = top.poc;
  f.bottomPoc = bottom.poc;
  // The frame is ordered by its earlier field: order counts 8 and 9 give the frame 8.
  f.poc = f.framePoc = std::min(top.poc, bottom.poc);
  f.codedFrame = false;
  f.height = top.height * 2;
  f.chromaHeight = top.chromaHeight * 2;
  f.picHeightInMbs = top.picHeightInMbs * 2;
  f.picSizeInMbs = f.picWidthInMbs * f.picHeightInMbs;
  f.luma = InterleaveRows(top.luma, bottom.luma);
  f.chroma[0] = InterleaveRows(top.chroma[0], bottom.chroma[0]);
  f.chroma[1] = InterleaveRows(top.chroma[1], bottom.chroma[1]);
  f.topField = &top;
  f.bottomField = &bottom;
  return frame;
}

// Used where the two fields really form one frame, so they point back to it and take over its
// order count as framePoc. OutputUnpaired calls CombineFields directly instead, because there the
// joined frame exists for output only.
std::shared_ptr<DecodedPicture> CombineAndLink(DecodedPicture& top, DecodedPicture& bottom) {
  std::shared_ptr<DecodedPicture> frame = CombineFields(top, bottom);
  top.frame = bottom.frame = frame.get();
  top.framePoc = bottom.framePoc = frame->poc;
  return frame;
}

}  // namespace

int DpbSizeFromLevel(const SeqParamSet& sps) {
  int maxDpbMbs = 0;
  // Level 1b is recognised this way only for profile_idc below 100 other than 44; elsewhere the
  // constraint flag has another meaning and the table decides by level_idc alone.
  if (sps.level_idc == 11 && sps.profile_idc < 100 && sps.profile_idc != 44 &&
      sps.constraint_set3_flag) {
    maxDpbMbs = kLevel1bMaxDpbMbs;
  } else {
    for (const LevelDpbSize& level : kLevelDpbSizes) {
      if (level.levelIdc == sps.level_idc) maxDpbMbs = level.maxDpbMbs;
    }
  }
  // No table entry holds 0, so 0 here means that level_idc was not found.
  if (maxDpbMbs == 0) Fail(kRangeCode, "undefined level");
  const PictureFormat format = PictureFormatOf(sps);
  // The capacity is the level's macroblock budget divided by the frame size, rounded down. At
  // level_idc 40 a frame of 120 x 68 macroblocks has 8160, and 32768 / 8160 gives 4 frames, before
  // the clamp to the configured limit.
  const int64_t frameMbs =
      std::max<int64_t>(1, static_cast<int64_t>(format.picWidthInMbs) * format.frameHeightInMbs);
  // A picture larger than its level's buffer still gets one frame, as max_dec_frame_buffering
  // 0 does: with none, every picture would be lost ("Cannot output frame, DPB empty.").
  int size = static_cast<int>(std::clamp<int64_t>(maxDpbMbs / frameMbs, 1, kLimits.maxDpbFrames));
  // A stream may state a smaller buffer than its level permits, which makes output start earlier,
  // but not a larger one. A stated 0 is raised to 1 so that a picture can still be stored.
  if (sps.vui_parameters_present_flag && sps.vui.bitstream_restriction_flag) {
    if (sps.vui.max_dec_frame_buffering > size) {
      Fail(kRangeCode, "max_dec_frame_buffering larger than MaxDpbSize");
    }
    size = std::max(1, sps.vui.max_dec_frame_buffering);
  }
  return size;
}

PictureFormat PictureFormatOf(const SeqParamSet& sps) {
  PictureFormat format;
  format.picWidthInMbs = sps.pic_width_in_mbs_minus1 + 1;
  // Without frame_mbs_only_flag a map unit covers two macroblock rows of the frame:
  // pic_height_in_map_units_minus1 of 33 gives 2 * 34 = 68 rows. With the flag the same value
  // gives 34.
  format.frameHeightInMbs =
      (2 - (sps.frame_mbs_only_flag ? 1 : 0)) * (sps.pic_height_in_map_units_minus1 + 1);
  format.chromaFormatIdc = sps.chroma_format_idc;
  format.frameMbsOnlyFlag = sps.frame_mbs_only_flag != 0;
  // Without chroma arrays (4:0:0, separate colour planes) every component has the luma depth.
  const bool chromaArrays = sps.chroma_format_idc != 0 && !sps.separate_colour_plane_flag;
  format.bitDepthLuma = 8 + sps.bit_depth_luma_minus8;
  format.bitDepthChroma = chromaArrays ? 8 + sps.bit_depth_chroma_minus8 : format.bitDepthLuma;
  return format;
}

Dpb::Dpb(DpbOutput& output, Reporter& reporter) : output_(output), reporter_(reporter) {}

// Copying a FrameBuffer shares its pictures instead of duplicating them. Later marking changes the
// flags in those shared pictures, so they are recorded separately, three entries per buffer in the
// order frame, top, bottom, with a blank entry for a missing picture. lastPicture_ is saved as an
// index because the restored buffers have new addresses.
Dpb::Saved Dpb::Save() const {
  Saved saved;
  saved.buffers.reserve(buffers_.size());
  for (size_t i = 0; i < buffers_.size(); ++i) {
    const FrameBuffer& buffer = *buffers_[i];
    saved.buffers.push_back(buffer);
    for (const DecodedPicture* p :
         {buffer.frame.get(), buffer.topField.get(), buffer.bottomField.get()}) {
      saved.marks.push_back(
          p != nullptr ? Saved::Marks{p->usedForReference, p->isLongTerm, p->longTermFrameIdx}
                       : Saved::Marks{});
    }
    if (lastPicture_ == &buffer) saved.lastPicture = static_cast<int>(i);
  }
  saved.state = state_;
  return saved;
}

// Describes the buffer by values alone: order counts, frame numbers, marks and output state,
// without picture ids or pointers. An absent picture becomes an empty optional, so the three slots
// of a buffer keep their places.
Dpb::Outline Dpb::outline() const {
  const auto pictureOf = [](const DecodedPicture* p) -> std::optional<Outline::Picture> {
    if (p == nullptr) return std::nullopt;
    return Outline::Picture{p->structure,        p->poc,
                            p->topPoc,           p->bottomPoc,
                            p->framePoc,         p->frameNum,
                            p->longTermFrameIdx, p->decodingNumber,
                            p->isLongTerm,       p->usedForReference,
                            p->isOutput,         p->nonExisting,
                            p->idrFlag};
  };
  Outline o;
  for (size_t i = 0; i < buffers_.size(); ++i) {
    const FrameBuffer& b = *buffers_[i];
    o.buffers.push_back(Outline::Buffer{
        b.usedMask,
        b.referenceMask,
        b.longTermMask,
        b.originalReferenceMask,
        b.frameNum,
        b.recoveryFrame,
        b.longTermFrameIdx,
        b.isOutput,
        b.poc,
        {pictureOf(b.frame.get()), pictureOf(b.topField.get()), pictureOf(b.bottomField.get())}});
    if (lastPicture_ == &b) o.lastPicture = static_cast<int>(i);
  }
  o.pendingField = pictureOf(state_.pendingField.get());
  o.values = state_.values;
  return o;
}

Dpb::Saved PlaceholderCopy(const Dpb::Saved& saved) {
  Dpb::Saved copy = saved;
  for (FrameBuffer& buffer : copy.buffers) {
    // The copies link to each other as the originals did.
    std::shared_ptr<DecodedPicture>* parts[] = {&buffer.frame, &buffer.topField,
                                                &buffer.bottomField};
    // The original addresses have to be noted before the pointers are replaced, since the second
    // loop looks each old link up among them to find the matching copy. A link to a picture
    // outside the buffer's three becomes null.
    const DecodedPicture* originals[3] = {};
    for (int i = 0; i < 3; ++i) {
      originals[i] = parts[i]->get();
      if (*parts[i]) *parts[i] = PlaceholderOf(**parts[i]);
    }
    const auto copyOf = [&](const DecodedPicture* original) -> DecodedPicture* {
      for (int i = 0; i < 3; ++i)
        if (original != nullptr && originals[i] == original) return parts[i]->get();
      return nullptr;
    };
    for (int i = 0; i < 3; ++i) {
      if (!*parts[i]) continue;
      DecodedPicture& p = **parts[i];
      p.frame = copyOf(originals[i]->frame);
      p.topField = copyOf(originals[i]->topField);
      p.bottomField = copyOf(originals[i]->bottomField);
    }
  }
  if (copy.state.pendingField) copy.state.pendingField = PlaceholderOf(*copy.state.pendingField);
  if (copy.state.noReference) {
    // Lists name it for entries without a picture: every decoder has the same one.
    copy.state.noReference = std::make_shared<DecodedPicture>(*saved.state.noReference);
    // The copied links still point at the original picture, so they are set to the copy itself, as
    // Init sets them.
    DecodedPicture* self = copy.state.noReference.get();
    self->frame = self->topField = self->bottomField = self;
  }
  return copy;
}

// Builds new buffers from the saved ones and writes the recorded marks back into the shared
// pictures, which may have been changed since Save. The short-term and long-term lists hold
// addresses of buffers, so they are rebuilt last.
void Dpb::Restore(const Saved& saved) {
  buffers_.clear();
  lastPicture_ = nullptr;
  size_t mark = 0;
  for (const FrameBuffer& buffer : saved.buffers) {
    buffers_.push_back(std::make_unique<FrameBuffer>(buffer));
    for (DecodedPicture* p :
         {buffer.frame.get(), buffer.topField.get(), buffer.bottomField.get()}) {
      // The counter advances before the null test because Save wrote an entry for missing pictures
      // too; skipping it would shift the marks of everything behind.
      const Saved::Marks& m = saved.marks[mark++];
      if (p == nullptr) continue;
      p->usedForReference = m.usedForReference;
      p->isLongTerm = m.isLongTerm;
      p->longTermFrameIdx = m.longTermFrameIdx;
    }
  }
  if (saved.lastPicture >= 0) lastPicture_ = buffers_[static_cast<size_t>(saved.lastPicture)].get();
  state_ = saved.state;
  RebuildIndex();
}

void Dpb::Init(const SeqParamSet& sps) {
  Clear();
  // Stays false until the end, so a failure in one of the checks below leaves the buffer marked as
  // not initialised.
  state_.values.initialised = false;
  // The placeholder first: the lists of later slices name it even when the checks below fail.
  state_.format = PictureFormatOf(sps);
  state_.noReference = CreatePicture(kFrame, state_.format, false);
  state_.noReference->frame = state_.noReference->topField = state_.noReference->bottomField =
      state_.noReference.get();
  state_.values.capacity = DpbSizeFromLevel(sps);
  state_.values.numRefFrames = sps.max_num_ref_frames;
  if (state_.values.capacity < state_.values.numRefFrames) {
    Fail(kDpbSizeCode,
         "DPB size at specified level is smaller than the specified number of reference "
         "frames. This is not allowed.\n");
  }
  // The clamp keeps the shift between 4 and 16, so the range of frame numbers lies between 16 and
  // 65536.
  state_.values.maxFrameNum = 1u << (std::clamp(sps.log2_max_frame_num_minus4, 0, 12) + 4);
  state_.values.maxLongTermFrameIdx = kNoLongTermFrameIdx;
  state_.values.initialised = true;
}

// Drops everything without output, including a field still waiting for its partner; Flush is the
// counterpart that outputs first. Resetting lastOutputPoc lets the following pictures start again
// at low order counts without failing the ascending check in OutputOneFrame.
void Dpb::Clear() {
  buffers_.clear();
  RebuildIndex();
  lastPicture_ = nullptr;
  state_.pendingField.reset();
  state_.values.lastOutputPoc = INT_MIN;
}

// Returns whether the picture carried memory management operation 5. Marking comes first because
// an IDR picture or that operation empties the buffer, and the older pictures must be gone before
// this one takes a place. Pairing comes next: a second field shares its partner's buffer, so it
// needs neither a sliding window step nor a free frame.
bool Dpb::Store(std::shared_ptr<DecodedPicture> picture) {
  bool hadMmco5 = false;
  if (picture->idrFlag) {
    IdrMarking(*picture);
  } else if (picture->usedForReference && picture->marking.adaptive_ref_pic_marking_mode_flag) {
    hadMmco5 = AdaptiveMarking(*picture);
  }
  if (PairWithLastPicture(picture)) return hadMmco5;
  // The first field of this frame bypassed the buffer, so the second has to follow it to direct
  // output rather than take a buffer of its own.
  if (CompletesPendingField(*picture)) {
    OutputDirect(picture);
    return hadMmco5;
  }

  // Reached only when the picture needs a buffer of its own, so a second field that was paired
  // does not push out another reference. IDR pictures and those with explicit marking commands
  // have already done their marking.
  if (picture->usedForReference && !picture->idrFlag &&
      !picture->marking.adaptive_ref_pic_marking_mode_flag) {
    SlidingWindow();
  }
  // Frame buffers that are output and no longer referenced are emptied first (C.4.2), then
  // pictures are bumped until one is free.
  while (usedSize() >= state_.values.capacity && RemoveUnusedFrame()) {
  }
  // A non-reference picture that precedes everything waiting is output at once and takes no
  // buffer. With a full buffer waiting at order counts 8 and 12, such a picture at 6 goes straight
  // out, while one at 10 first causes 8 to be output. An output frame that is still a reference
  // keeps its place, so the loop may output several before one is freed.
  while (usedSize() >= state_.values.capacity) {
    if (!picture->usedForReference) {
      const std::optional<size_t> smallest = SmallestPoc();
      if (!smallest || picture->poc < buffers_[*smallest]->poc) {
        lastPicture_ = nullptr;  // the next field pairs through the direct output instead
        OutputDirect(picture);
        return hadMmco5;
      }
    }
    OutputOneFrame();
  }

  if (picture->usedForReference && !picture->isLongTerm) {
    // Two short-term references with the same frame_num could not be told apart by picture number,
    // so the new one is not stored. A second field does not get here, as it was paired above.
    for (const FrameBuffer* buffer : shortTerm_) {
      if (buffer->frameNum == picture->frameNum) {
        reporter_.warning(kRangeCode, "duplicate frame_num in short-term reference picture buffer");
        return hadMmco5;
      }
    }
  }
  auto buffer = std::make_unique<FrameBuffer>();
  Insert(*buffer, picture);
  // A single field is remembered so that the next picture can join it; a frame ends any such wait.
  lastPicture_ = picture->isField() ? buffer.get() : nullptr;
  buffers_.push_back(std::move(buffer));
  RebuildIndex();
  CheckReferenceCount();
  return hadMmco5;
}

void Dpb::Flush() {
  // With all reference marks gone, frames already output can be removed at once, and
  // OutputOneFrame removes each remaining one as it outputs it. Without this step a reference
  // would stay in the buffer after its output and the loop below would not empty it.
  for (auto& buffer : buffers_) UnmarkParts(*buffer, kFramePart);
  RebuildIndex();
  while (RemoveUnusedFrame()) {
  }
  while (!buffers_.empty()) OutputOneFrame();
  // Outputting a stored frame already completes a pending field, so this matters when no frame was
  // waiting.
  CompletePendingField();
  state_.values.lastOutputPoc = INT_MIN;
  lastPicture_ = nullptr;
  output_.DpbFlushed();
}

void Dpb::ComputePictureNumbers(unsigned currFrameNum, PictureStructure currStructure) {
  const bool fieldDecoding = currStructure != kFrame;
  for (FrameBuffer* buffer : shortTerm_) {
    // A frame_num above the current one belongs to the time before the counter wrapped. With
    // maxFrameNum 16 and current frame_num 2, a stored 14 becomes -2, which places it before the
    // stored 0 and 1.
    buffer->frameNumWrap =
        buffer->frameNum > currFrameNum
            ? static_cast<int>(buffer->frameNum) - static_cast<int>(state_.values.maxFrameNum)
            : static_cast<int>(buffer->frameNum);
    const int wrap = buffer->frameNumWrap;
    if (!fieldDecoding) {
      if (buffer->frame) buffer->frame->picNum = wrap;
      continue;
    }
    // Fields of the current parity get the odd number and those of the other parity the even one.
    // A wrapped frame number of 3 gives 7 for the same parity and 6 for the opposite one. The
    // numbers hold only for the current picture's structure and frame_num and must be computed
    // anew for the next picture.
    if (buffer->topField) buffer->topField->picNum = 2 * wrap + (currStructure == kTopField);
    if (buffer->bottomField) {
      buffer->bottomField->picNum = 2 * wrap + (currStructure == kBottomField);
    }
  }
  for (FrameBuffer* buffer : longTerm_) {
    const int idx = buffer->longTermFrameIdx;
    if (!fieldDecoding) {
      if (buffer->frame) buffer->frame->longTermPicNum = idx;
      continue;
    }
    if (buffer->topField) buffer->topField->longTermPicNum = 2 * idx + (currStructure == kTopField);
    if (buffer->bottomField) {
      buffer->bottomField->longTermPicNum = 2 * idx + (currStructure == kBottomField);
    }
  }
}

// ---- Marking

void Dpb::IdrMarking(DecodedPicture& picture) {
  // The flag decides whether the earlier pictures are dropped unseen or output. Either way the
  // buffer is empty afterwards, so the IDR picture starts a new order of output.
  if (picture.marking.no_output_of_prior_pics_flag) {
    Clear();
  } else {
    Flush();
  }
  lastPicture_ = nullptr;
  state_.values.lastOutputPoc = INT_MIN;
  if (picture.marking.long_term_reference_flag) {
    picture.isLongTerm = true;
    picture.longTermFrameIdx = 0;
    state_.values.maxLongTermFrameIdx = 0;
  } else {
    picture.isLongTerm = false;
    state_.values.maxLongTermFrameIdx = kNoLongTermFrameIdx;
  }
}

void Dpb::SlidingWindow() {
  const int numShortTerm = static_cast<int>(shortTerm_.size());
  const int numLongTerm = static_cast<int>(longTerm_.size());
  // Acts only when the references fill the permitted number, making room for the one about to be
  // stored: with 4 permitted and 4 held, one is released. Long-term frames count towards the total
  // but are not released, so nothing happens when no short-term frame exists.
  if (numShortTerm == 0 || numShortTerm + numLongTerm < std::max(1, state_.values.numRefFrames))
    return;
  // The list follows the order of storage, so the first match is the oldest stored. Buffers with a
  // long-term field are passed over, and only one buffer is released.
  for (FrameBuffer* buffer : shortTerm_) {
    if (buffer->longTermMask == 0) {
      UnmarkParts(*buffer, kFramePart);
      break;
    }
  }
  RebuildIndex();
}

// Relies on the numbers set by ComputePictureNumbers. In frame decoding both fields must still be
// short-term references; in field decoding each field is matched on its own, so one can be found
// after the other was unmarked. An empty match is returned when nothing fits, which operation 1
// ignores.
Dpb::PictureMatch Dpb::FindShortTerm(int64_t picNum, bool fieldDecoding) const {
  for (FrameBuffer* buffer : shortTerm_) {
    const uint8_t shortTermParts = buffer->referenceMask & ~buffer->longTermMask;
    if (!fieldDecoding) {
      if (buffer->usedMask == kFramePart && shortTermParts == kFramePart && buffer->frame &&
          buffer->frame->picNum == picNum) {
        return {buffer, kFramePart, buffer->frame.get()};
      }
      continue;
    }
    for (uint8_t part : {kTopPart, kBottomPart}) {
      DecodedPicture* field = PartPicture(*buffer, part);
      if ((shortTermParts & part) && field && field->picNum == picNum) {
        return {buffer, part, field};
      }
    }
  }
  return {};
}

Dpb::PictureMatch Dpb::FindLongTerm(int64_t longTermPicNum, bool fieldDecoding) const {
  for (FrameBuffer* buffer : longTerm_) {
    const uint8_t longTermParts = buffer->referenceMask & buffer->longTermMask;
    if (!fieldDecoding) {
      if (longTermParts == kFramePart && buffer->frame &&
          buffer->frame->longTermPicNum == longTermPicNum) {
        return {buffer, kFramePart, buffer->frame.get()};
      }
      continue;
    }
    for (uint8_t part : {kTopPart, kBottomPart}) {
      DecodedPicture* field = PartPicture(*buffer, part);
      if ((longTermParts & part) && field && field->longTermPicNum == longTermPicNum) {
        return {buffer, part, field};
      }
    }
  }
  return {};
}

bool Dpb::AdaptiveMarking(DecodedPicture& picture) {
  const bool fieldDecoding = picture.isField();
  // In field decoding the current picture is numbered 2 * frame_num + 1. For frame_num 5 that is
  // 11, and a coded difference of 0 gives 10, the opposite field of the same frame. In frame
  // decoding the same difference gives 4, the preceding frame number.
  const int64_t currPicNum = fieldDecoding ? 2 * int64_t{picture.frameNum} + 1 : picture.frameNum;
  ComputePictureNumbers(picture.frameNum, picture.structure);
  bool hadMmco5 = false;
  const int count = std::min<int>(picture.marking.operationCount, kMaxHeaderListEntries);
  for (int i = 0; i < count; ++i) {
    const MarkingOperation& command = picture.marking.operations[i];
    const int64_t picNumX = currPicNum - (int64_t{command.difference_of_pic_nums_minus1} + 1);
    switch (command.memory_management_control_operation) {
      case 0:
        if (i + 1 != count) {
          Fail(kRangeCode, "memory_management_control_operation = 0 not last operation in buffer");
        }
        break;
      case 1: {
        const PictureMatch match = FindShortTerm(picNumX, fieldDecoding);
        if (match.buffer) UnmarkParts(*match.buffer, match.part);
        break;
      }
      case 2: {
        const PictureMatch match = FindLongTerm(command.long_term_pic_num, fieldDecoding);
        if (match.buffer) UnmarkParts(*match.buffer, match.part);
        break;
      }
      case 3:
        MarkLongTermForShortTerm(picture, command);
        break;
      case 4:
        // The coded value is one higher than the largest index allowed, so 0 gives -1 and every
        // long-term frame is released. With 2 the limit is 1, and indices 0 and 1 stay.
        state_.values.maxLongTermFrameIdx =
            static_cast<int>(command.max_long_term_frame_idx_plus1) - 1;
        for (FrameBuffer* buffer : longTerm_) {
          if (buffer->longTermFrameIdx > state_.values.maxLongTermFrameIdx)
            UnmarkLongTermParts(*buffer);
        }
        break;
      case 5:
        for (auto& buffer : buffers_) UnmarkParts(*buffer, kFramePart);
        state_.values.maxLongTermFrameIdx = kNoLongTermFrameIdx;
        hadMmco5 = true;
        break;
      case 6: {
        // The first field of the same frame keeps its index.
        const bool keepFirstField = fieldDecoding && lastPicture_ &&
                                    lastPicture_->frameNum == picture.frameNum &&
                                    lastPicture_->usedMask != PartOf(picture.structure);
        // The index must be free before the current picture takes it. The picture is not in the
        // buffer yet, so its own flags are set here and Insert later carries them into the masks.
        UnmarkLongTermIndex(static_cast<int>(command.long_term_frame_idx),
                            keepFirstField ? lastPicture_ : nullptr);
        picture.isLongTerm = true;
        picture.longTermFrameIdx = static_cast<int>(command.long_term_frame_idx);
        RebuildIndex();
        CheckReferenceCount();
        break;
      }
      default:
        Fail(kRangeCode, "invalid memory_management_control_operation in buffer");
    }
    // Each command may change the masks, and the next one searches the lists, so they are rebuilt
    // between commands.
    RebuildIndex();
  }
  // Emptying the list keeps the commands from being run again on this picture.
  picture.marking.operationCount = 0;
  if (hadMmco5) ApplyMmco5(picture);
  return hadMmco5;
}

void Dpb::MarkLongTermForShortTerm(const DecodedPicture& picture, const MarkingOperation& command) {
  const bool fieldDecoding = picture.isField();
  const int64_t currPicNum = fieldDecoding ? 2 * int64_t{picture.frameNum} + 1 : picture.frameNum;
  const int64_t picNumX = currPicNum - (int64_t{command.difference_of_pic_nums_minus1} + 1);
  const int idx = static_cast<int>(command.long_term_frame_idx);
  const PictureMatch match = FindShortTerm(picNumX, fieldDecoding);
  if (fieldDecoding && !match.buffer) Fail(kSyntaxCode, "field for long term marking not found");
  // A long-term field of the same frame keeps its index; anything else holding it loses it.
  UnmarkLongTermIndex(idx, fieldDecoding ? match.buffer : nullptr);
  if (!match.buffer) return;
  // The reference bit stays set and only the long-term bit is added, which moves the part from the
  // short-term to the long-term list once AdaptiveMarking rebuilds them.
  match.buffer->longTermMask |= match.part;
  match.buffer->longTermFrameIdx = idx;
  SyncFlags(*match.buffer);
}

void Dpb::UnmarkLongTermIndex(int longTermFrameIdx, const FrameBuffer* keep) {
  for (FrameBuffer* buffer : longTerm_) {
    if (buffer != keep && buffer->longTermFrameIdx == longTermFrameIdx) {
      UnmarkLongTermParts(*buffer);
    }
  }
}

void Dpb::ApplyMmco5(DecodedPicture& picture) {
  picture.picNum = 0;
  picture.frameNum = 0;
  switch (picture.structure) {
    case kTopField:
      picture.topPoc = 0;
      break;
    case kBottomField:
      picture.bottomPoc = 0;
      break;
    case kFrame: {
      // Order counts restart here, but the distance between the two fields is kept: 20 and 21
      // become 0 and 1.
      const int temp = std::min(picture.topPoc, picture.bottomPoc);
      picture.topPoc -= temp;
      picture.bottomPoc -= temp;
      break;
    }
  }
  picture.poc = picture.framePoc = 0;
  Flush();
}

// Counts buffers, not pictures, so two reference fields of one frame count once. A permitted
// number of 0 is treated as 1.
void Dpb::CheckReferenceCount() const {
  const auto references = std::count_if(buffers_.begin(), buffers_.end(),
                                        [](const auto& b) { return b->referenceMask != 0; });
  if (references > std::max(1, state_.values.numRefFrames)) {
    Fail(kRangeCode, "Max. number of reference frames exceeded. Invalid stream.");
  }
}

// ---- Insertion

bool Dpb::PairWithLastPicture(const std::shared_ptr<DecodedPicture>& picture) {
  if (!picture->isField() || !lastPicture_) return false;
  FrameBuffer& buffer = *lastPicture_;
  const uint8_t oppositePart = picture->structure == kTopField ? kBottomPart : kTopPart;
  // The partner must have the same frame_num and be the only field in its buffer, of the other
  // parity. The original reference mask is compared rather than the current one, because marking
  // may have released the first field in the meantime.
  if (buffer.frameNum != picture->frameNum || buffer.usedMask != oppositePart) return false;
  if ((buffer.originalReferenceMask != 0) != picture->usedForReference) return false;
  Insert(buffer, picture);
  RebuildIndex();
  lastPicture_ = nullptr;
  return true;
}

void Dpb::Insert(FrameBuffer& buffer, const std::shared_ptr<DecodedPicture>& picture) {
  const uint8_t part = PartOf(picture->structure);
  if (buffer.usedMask == 0) {
    // A new buffer takes the next serial number, with the structure in the two lowest bits; a
    // second field derives its id from the first, so both belong to the same frame. The serial
    // restarts at 1 after 1 << 28, which keeps the shifted value within 32 bits.
    picture->id = (state_.nextSerial << 2) | static_cast<RefPicId>(picture->structure);
    state_.nextSerial = state_.nextSerial >= (1 << 28) ? 1 : state_.nextSerial + 1;
  } else {
    const DecodedPicture* first =
        buffer.topField ? buffer.topField.get() : buffer.bottomField.get();
    picture->id = FieldIdOf(first->id, picture->structure);
  }
  (part == kFramePart ? buffer.frame
   : part == kTopPart ? buffer.topField
                      : buffer.bottomField) = picture;
  buffer.usedMask |= part;
  if (picture->usedForReference) {
    buffer.referenceMask |= part;
    buffer.originalReferenceMask |= part;
  }
  if (picture->isLongTerm) {
    buffer.longTermMask |= part;
    buffer.longTermFrameIdx = picture->longTermFrameIdx;
  }
  buffer.frameNum = picture->frameNum;
  buffer.recoveryFrame = picture->recoveryFrame;
  buffer.isOutput = picture->isOutput;
  if (part == kFramePart) {
    buffer.poc = picture->poc;
    if (!picture->frameMbsOnlyFlag) DeriveFields(buffer);
  } else if (buffer.usedMask == kFramePart) {
    JoinFields(buffer);
  } else {
    buffer.poc = picture->poc;
  }
  // Comes last because DeriveFields and JoinFields have just created pictures whose flags must be
  // set from the masks.
  SyncFlags(buffer);
}

void Dpb::DeriveFields(FrameBuffer& buffer) {
  buffer.topField = SplitField(*buffer.frame, kTopField);
  buffer.bottomField = SplitField(*buffer.frame, kBottomField);
}

void Dpb::JoinFields(FrameBuffer& buffer) {
  buffer.frame = CombineAndLink(*buffer.topField, *buffer.bottomField);
  buffer.poc = buffer.frame->poc;
}

// A buffer with one short-term and one long-term field appears in both lists. With referenceMask 3
// and longTermMask 1 the bottom field puts it in the first and the top field in the second. The
// entries are plain pointers into buffers_, so a removal also requires a rebuild.
void Dpb::RebuildIndex() {
  shortTerm_.clear();
  longTerm_.clear();
  for (auto& buffer : buffers_) {
    if (buffer->referenceMask & ~buffer->longTermMask) shortTerm_.push_back(buffer.get());
    if (buffer->referenceMask & buffer->longTermMask) longTerm_.push_back(buffer.get());
  }
}

// ---- Output

bool Dpb::RemoveUnusedFrame() {
  for (size_t i = 0; i < buffers_.size(); ++i) {
    if (buffers_[i]->isOutput && !buffers_[i]->isReference()) {
      Remove(i);
      return true;
    }
  }
  return false;
}

void Dpb::Remove(size_t index) {
  // Cleared before the buffer is destroyed, so that no later field tries to join it.
  if (buffers_[index].get() == lastPicture_) lastPicture_ = nullptr;
  buffers_.erase(buffers_.begin() + static_cast<ptrdiff_t>(index));
  RebuildIndex();
}

std::optional<size_t> Dpb::SmallestPoc() const {
  if (buffers_.empty()) Fail(kOutputOrderCode, "Cannot determine smallest POC, DPB empty.");
  std::optional<size_t> smallest;
  for (size_t i = 0; i < buffers_.size(); ++i) {
    // Only frames not yet output take part. The strict comparison lets the one stored first win
    // when order counts are equal, and the result is empty when all have been output.
    if (!buffers_[i]->isOutput && (!smallest || buffers_[i]->poc < buffers_[*smallest]->poc)) {
      smallest = i;
    }
  }
  return smallest;
}

void Dpb::OutputOneFrame() {
  if (buffers_.empty()) Fail(kOutputOrderCode, "Cannot output frame, DPB empty.");
  const std::optional<size_t> index = SmallestPoc();
  if (!index) Fail(kOutputOrderCode, "no frames for output available");
  FrameBuffer& buffer = *buffers_[*index];
  const int poc = buffer.poc;
  OutputStored(buffer);
  if (state_.values.lastOutputPoc >= poc)
    Fail(kOutputOrderCode, "output POC must be in ascending order");
  state_.values.lastOutputPoc = poc;
  // A reference stays in the buffer for prediction, now marked as output, until its marking ends
  // and RemoveUnusedFrame takes it.
  if (!buffer.isReference()) Remove(*index);
}

void Dpb::OutputStored(FrameBuffer& buffer) {
  // A field held back by direct output goes out before the stored frame, so that it does not fall
  // behind it in the output.
  CompletePendingField();
  if (buffer.usedMask != kFramePart) {
    OutputUnpaired(buffer.topField ? buffer.topField : buffer.bottomField);
  } else {
    // After a start at a recovery point, complete frames are withheld until the recovery frame
    // comes up for output. Withheld frames are still marked as output below, so they free their
    // places as usual.
    if (buffer.recoveryFrame) state_.values.recoveryOutputSeen = true;
    if (!state_.values.nonConformingStart || state_.values.recoveryOutputSeen) {
      Emit({buffer.frame, buffer.topField, buffer.bottomField});
    }
  }
  buffer.isOutput = true;
  for (uint8_t part : {kFramePart, kTopPart, kBottomPart}) {
    if (DecodedPicture* p = PartPicture(buffer, part)) p->isOutput = true;
  }
}

void Dpb::OutputUnpaired(const std::shared_ptr<DecodedPicture>& field) {
  // The missing field is grey (1 << (bit depth - 1) in every plane).
  PictureFormat format;
  format.picWidthInMbs = field->picWidthInMbs;
  format.frameHeightInMbs = field->picHeightInMbs * 2;
  format.chromaFormatIdc = field->chromaFormatIdc;
  format.frameMbsOnlyFlag = false;
  format.bitDepthLuma = field->bitDepthLuma;
  format.bitDepthChroma = field->bitDepthChroma;
  const PictureStructure otherParity = field->structure == kTopField ? kBottomField : kTopField;
  std::shared_ptr<DecodedPicture> grey = CreatePicture(otherParity, format, false);
  CopySharedPictureValues(*field, *grey);
  grey->height = field->height;
  grey->chromaHeight = field->chromaHeight;
  grey->picHeightInMbs = field->picHeightInMbs;
  grey->picSizeInMbs = field->picSizeInMbs;
  grey->poc = field->poc;
  // At a bit depth of 8 the fill value is 128, at 10 it is 512.
  grey->luma.Fill(1 << (grey->bitDepthLuma - 1));
  grey->chroma[0].Fill(1 << (grey->bitDepthChroma - 1));
  grey->chroma[1].Fill(1 << (grey->bitDepthChroma - 1));

  // The decoded field keeps its own links (it may still be a reference).
  const bool top = field->structure == kTopField;
  std::shared_ptr<DecodedPicture> frame =
      top ? CombineFields(*field, *grey) : CombineFields(*grey, *field);
  frame->topPoc = frame->bottomPoc = frame->poc;
  Emit({frame, top ? field : grey, top ? grey : field});
}

// Serves pictures that take no buffer. A frame is sent on at once, after any pending field. A
// first field waits in pendingField, and a second one of opposite parity and equal frame_num is
// joined with it; any other field first forces the waiting one out with a grey partner.
void Dpb::OutputDirect(const std::shared_ptr<DecodedPicture>& picture) {
  if (!picture->isField()) {
    CompletePendingField();
    if (picture->frameMbsOnlyFlag) {
      Emit({picture, nullptr, nullptr});
    } else {
      std::shared_ptr<DecodedPicture> top = SplitField(*picture, kTopField);
      std::shared_ptr<DecodedPicture> bottom = SplitField(*picture, kBottomField);
      Emit({picture, top, bottom});
    }
    return;
  }
  if (state_.pendingField && (state_.pendingField->structure == picture->structure ||
                              state_.pendingField->frameNum != picture->frameNum)) {
    CompletePendingField();
  }
  if (!state_.pendingField) {
    state_.pendingField = picture;
    return;
  }
  const bool pictureIsTop = picture->structure == kTopField;
  std::shared_ptr<DecodedPicture> top = pictureIsTop ? picture : state_.pendingField;
  std::shared_ptr<DecodedPicture> bottom = pictureIsTop ? state_.pendingField : picture;
  Emit({CombineAndLink(*top, *bottom), top, bottom});
  state_.pendingField.reset();
}

bool Dpb::CompletesPendingField(const DecodedPicture& picture) const {
  return state_.pendingField && picture.isField() && !picture.usedForReference &&
         state_.pendingField->structure != picture.structure &&
         state_.pendingField->frameNum == picture.frameNum;
}

void Dpb::CompletePendingField() {
  if (!state_.pendingField) return;
  // The field is taken out of the state before it is output, so that it cannot be output a second
  // time if the output fails.
  std::shared_ptr<DecodedPicture> field = std::move(state_.pendingField);
  state_.pendingField.reset();
  OutputUnpaired(field);
}

void Dpb::Emit(const OutputFrame& frame) {
  output_.Output(frame);
}

}  // namespace kelo
