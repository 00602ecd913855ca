/*
 * Replays the decoded picture buffer for a list of pictures and records where the stream breaks
 * its rules. CheckDpb runs DpbSimulation once with bumping and, if all pictures carry times, again
 * with removal and output times. For a frame or first field, Add fills frame number gaps, applies
 * the reference marking, drops buffers no longer needed and stores the picture; a second field
 * joins its partner's buffer instead. Both runs collect the pictures output, which CheckOrder
 * tests for rising order counts. CheckReordering and CheckBufferingValues need no simulation and
 * work from the picture list and the SPS values.
 */
#include "verify/dpb_model.h"

#include <algorithm>
#include <utility>

namespace kelo {

namespace {

// An output time later than the removal time by no more than this still counts as reached, so
// rounding in the doubles does not hold a picture back.
constexpr double kTimeSlack = 1e-9;

// One frame buffer: a frame, a field pair or a single field.
struct FrameBuffer {
  int fields = 0;    // bit 0 top, bit 1 bottom
  int shortRef = 0;  // fields marked "used for short-term reference"
  int longRef = 0;   // fields marked "used for long-term reference"
  int longTermFrameIdx = -1;
  unsigned frameNum = 0;
  bool nonExisting = false;
  bool waiting = false;  // needed for output
  double outputTime = -1;
  int poc = 0;
  int accessUnit = 0;
  int secondAccessUnit = -1;  // of its second field
  int64_t position = -1;
  int sequence = 0;  // the coded video sequence (an IDR or an operation 5 starts one)
  bool referenced() const { return (shortRef | longRef) != 0; }
};

int FieldBits(int structure) {
  return structure == 0 ? 3 : structure;  // 1 top, 2 bottom
}

// A picture that left the buffer for output.
struct OutputPicture {
  int sequence = 0;
  int poc = 0;
  double time = 0;
  int accessUnit = 0;
  int64_t position = -1;
};

class DpbSimulation {
 public:
  // timed: removal and output at the CPB removal and DPB output times (C.2); otherwise the
  // output order model's bumping (C.4.5.3).
  DpbSimulation(bool timed, std::vector<Violation>& violations)
      : timed_(timed), violations_(violations) {}

  void Add(const DpbPicture& picture);
  // The pictures still waiting are output (the end of the stream): at their output times, or
  // by bumping.
  void Finish() {
    if (timed_) {
      for (FrameBuffer& b : buffers_) Output(b, b.outputTime);
      return;
    }
    while (Bump()) {
    }
  }
  const std::vector<OutputPicture>& outputs() const { return outputs_; }

 private:
  bool IsSecondField(const DpbPicture& p) const;
  void CheckReferences(const DpbPicture& p);
  void AddSecondField(const DpbPicture& p);
  void FillFrameNumGap(const DpbPicture& p);
  void UnmarkAll();
  void SlidingWindow(const DpbPicture& p);
  void Adaptive(const DpbPicture& p, FrameBuffer* current);
  void RemoveUnused(const DpbPicture& p);
  void Store(const DpbPicture& p);
  bool Bump();
  void Output(FrameBuffer& b, double time);
  void Report(const DpbPicture& p, const char* clause, const char* rule, std::string values) {
    violations_.push_back({p.accessUnit, p.position, clause, rule, std::move(values)});
  }
  // Frame numbers above the current one date from before the counter wrapped, so maxFrameNum is
  // subtracted. With maxFrameNum 16 and a current frame number of 2, a stored 14 becomes -2 and
  // sorts before a stored 1.
  int FrameNumWrap(const FrameBuffer& b, const DpbPicture& current) const {
    return b.frameNum > current.frameNum ? static_cast<int>(b.frameNum) - current.maxFrameNum
                                         : static_cast<int>(b.frameNum);
  }

  bool timed_;
  std::vector<Violation>& violations_;
  std::vector<FrameBuffer> buffers_;
  std::vector<OutputPicture> outputs_;
  // This is an index, and erasing shifts the elements; it stays valid because Add uses or clears
  // it before the next erase.
  int lastBuffer_ = -1;  // the buffer of the previous picture, while it holds one field only
  bool lastReference_ = false;
  bool hasPrevRefFrameNum_ = false;
  unsigned prevRefFrameNum_ = 0;
  int maxLongTermFrameIdx_ = -1;  // -1: no long-term frame indices
  int sequence_ = 0;
  int lastFrameSizeMbs_ = -1;
  int lastDpbSize_ = -1;
};

bool DpbSimulation::IsSecondField(const DpbPicture& p) const {
  if (p.structure == 0 || lastBuffer_ < 0) return false;
  const FrameBuffer& b = buffers_[static_cast<size_t>(lastBuffer_)];
  return (b.fields == 1 || b.fields == 2) && b.fields != p.structure && b.frameNum == p.frameNum &&
         !b.nonExisting && lastReference_ == p.reference;
}

void DpbSimulation::AddSecondField(const DpbPicture& p) {
  FrameBuffer& b = buffers_[static_cast<size_t>(lastBuffer_)];
  // The operations run before this field's own bits are set, so they act on pictures already
  // stored, the first field among them. With the bits set first, they could hit the current field
  // too.
  if (p.reference && p.marking.adaptive_ref_pic_marking_mode_flag) Adaptive(p, &b);
  b.fields |= p.structure;
  if (p.reference) {
    // If the first field is held as long-term, the second is too, under the same longTermFrameIdx.
    const bool longTerm = (p.idr && p.marking.long_term_reference_flag) || (b.longRef != 0);
    (longTerm ? b.longRef : b.shortRef) |= p.structure;
  }
  b.poc = std::min(b.poc, p.poc);
  b.secondAccessUnit = p.accessUnit;
  b.outputTime = std::max(b.outputTime, p.outputTime);
  lastBuffer_ = -1;
}

void DpbSimulation::UnmarkAll() {
  // The buffers themselves stay, since a picture may still wait for output.
  for (FrameBuffer& b : buffers_) {
    b.shortRef = b.longRef = 0;
    b.longTermFrameIdx = -1;
  }
  maxLongTermFrameIdx_ = -1;
}

// 8.2.5.3: the short-term frame with the smallest FrameNumWrap goes once the reference frames
// reach Max( max_num_ref_frames, 1 ).
void DpbSimulation::SlidingWindow(const DpbPicture& p) {
  int references = 0;
  FrameBuffer* oldest = nullptr;
  for (FrameBuffer& b : buffers_) {
    // Long-term frames count towards the limit but are not candidates for removal. With
    // maxNumRefFrames 2, maxFrameNum 16 and frame numbers 14 and 15 stored, a current 0 sees them
    // as -2 and -1, so 14 loses its marking. The buffer itself goes later, in RemoveUnused.
    if (!b.referenced()) continue;
    ++references;
    if (b.shortRef != 0 && b.longRef == 0 &&
        (oldest == nullptr || FrameNumWrap(b, p) < FrameNumWrap(*oldest, p)))
      oldest = &b;
  }
  if (references >= std::max(p.maxNumRefFrames, 1) && oldest != nullptr) oldest->shortRef = 0;
}

// 8.2.5.4: the memory management control operations of the current picture; `current` is the
// buffer of its first field when it is a second field.
void DpbSimulation::Adaptive(const DpbPicture& p, FrameBuffer* current) {
  const bool field = p.structure != 0;
  // Fields are numbered twice as finely as frames: frame_num 5 gives 5 for a frame and 11 for a
  // field.
  const int currPicNum =
      field ? 2 * static_cast<int>(p.frameNum) + 1 : static_cast<int>(p.frameNum);
  // The short-term frame or field whose picture number is `number` (a field of the same
  // parity is 2 FrameNumWrap + 1, of the other parity 2 FrameNumWrap), with its field bits.
  auto findShort = [&](int number) -> std::pair<FrameBuffer*, int> {
    for (FrameBuffer& b : buffers_) {
      if (&b == current && !field) continue;
      const int wrap = FrameNumWrap(b, p);
      if (!field) {
        if (b.shortRef == 3 && b.longRef == 0 && wrap == number) return {&b, 3};
        continue;
      }
      // For a bottom field of frame_num 5, difference_of_pic_nums_minus1 0 asks for 11 - 1 = 10.
      // The top field of the same frame has the other parity and so the number 2 * 5 = 10: a
      // second field can address its first.
      for (const int bit : {1, 2}) {
        if ((b.shortRef & bit) && 2 * wrap + (bit == p.structure ? 1 : 0) == number)
          return {&b, bit};
      }
    }
    return {nullptr, 0};
  };
  auto longNumberOf = [&](const FrameBuffer& b, int bit) {
    return field ? 2 * b.longTermFrameIdx + (bit == p.structure ? 1 : 0) : b.longTermFrameIdx;
  };
  for (int i = 0; i < p.marking.operationCount; ++i) {
    const MarkingOperation& op = p.marking.operations[i];
    switch (op.memory_management_control_operation) {
      case 1:
      case 3: {
        auto [b, bits] = findShort(currPicNum - (op.difference_of_pic_nums_minus1 + 1));
        if (b == nullptr) break;
        b->shortRef &= ~bits;
        if (op.memory_management_control_operation == 1) break;
        // An index belongs to one frame, so another holder loses its long-term marking first. b
        // itself is exempt, because its other field may already hold this index and the two share
        // it.
        for (FrameBuffer& other : buffers_) {
          if (&other != b && other.longRef != 0 && other.longTermFrameIdx == op.long_term_frame_idx)
            other.longRef = 0;
        }
        b->longRef |= bits;
        b->longTermFrameIdx = op.long_term_frame_idx;
        break;
      }
      case 2:
        for (FrameBuffer& b : buffers_) {
          for (const int bit : {1, 2}) {
            if ((b.longRef & bit) && longNumberOf(b, bit) == op.long_term_pic_num) {
              // A field picture clears the one field named, a frame picture clears both.
              b.longRef &= field ? ~bit : 0;
            }
          }
        }
        break;
      case 4:
        // A plus1 of 0 makes the maximum -1, which unmarks all long-term frames; 2 keeps the
        // indices 0 and 1.
        maxLongTermFrameIdx_ = op.max_long_term_frame_idx_plus1 - 1;
        for (FrameBuffer& b : buffers_) {
          if (b.longRef != 0 && b.longTermFrameIdx > maxLongTermFrameIdx_) b.longRef = 0;
        }
        break;
      case 5:
        // Just the marking is reset here; Add takes care of the output, the new sequence and the
        // order count.
        UnmarkAll();
        break;
      default:  // 6 marks the current picture when it is stored
        break;
    }
  }
}

// C.2.1 / C.4.2: "non-existing" frames for the frame numbers a gap skipped.
void DpbSimulation::FillFrameNumGap(const DpbPicture& p) {
  if (p.idr || !hasPrevRefFrameNum_ || !p.gapsAllowed || p.maxFrameNum <= 0) return;
  const unsigned max = static_cast<unsigned>(p.maxFrameNum);
  const unsigned next = (prevRefFrameNum_ + 1) % max;
  if (p.frameNum == prevRefFrameNum_ || p.frameNum == next) return;
  // Adding max before subtracting keeps the unsigned value from going below zero. With max 16, a
  // previous 14 and a current 2, next is 15 and gap is 3, for the skipped numbers 15, 0 and 1. If
  // kept is 2, the loop makes 0 and 1.
  const unsigned gap = (p.frameNum + max - next) % max;
  // Only the last Max( max_num_ref_frames, 1 ) inferred frames outlast the sliding window.
  const unsigned kept =
      std::min<unsigned>(gap, static_cast<unsigned>(std::max(p.maxNumRefFrames, 1)));
  for (unsigned k = gap - kept; k < gap; ++k) {
    DpbPicture inferred = p;
    inferred.frameNum = (next + k) % max;
    SlidingWindow(inferred);
    RemoveUnused(p);
    // Bump may output a frame that is still a reference and free nothing, so it repeats until
    // there is room or no picture waits.
    while (!timed_ && static_cast<int>(buffers_.size()) >= p.dpbSize && Bump()) {
    }
    FrameBuffer b;
    b.fields = 3;
    b.shortRef = 3;
    b.frameNum = inferred.frameNum;
    // waiting stays false, so an inferred frame takes up a buffer and takes part in the marking
    // but never reaches the output list.
    b.nonExisting = true;
    b.accessUnit = p.accessUnit;
    b.sequence = sequence_;
    buffers_.push_back(b);
  }
  // The number just before the current one now counts as the last reference. Without this, a
  // non-reference picture after a gap would leave the same gap to be filled again by the next
  // picture.
  prevRefFrameNum_ = (p.frameNum + max - 1) % max;
}

void DpbSimulation::RemoveUnused(const DpbPicture& p) {
  std::erase_if(buffers_, [&](FrameBuffer& b) {
    // A reference stays, and so does a picture still waiting in the bumping model, which leaves
    // through Bump instead.
    if (b.referenced()) return false;
    if (b.nonExisting || !b.waiting) return true;
    if (!timed_ || b.outputTime > p.removalTime + kTimeSlack) return false;
    Output(b, b.outputTime);
    return true;
  });
  if (timed_) {
    // References whose output time has come are output as well, but keep their buffer.
    for (FrameBuffer& b : buffers_) {
      if (b.waiting && b.outputTime <= p.removalTime + kTimeSlack) Output(b, b.outputTime);
    }
  }
}

void DpbSimulation::Output(FrameBuffer& b, double time) {
  // An inferred frame or one already output adds no record, so callers may pass any buffer.
  if (!b.waiting) return;
  outputs_.push_back({b.sequence, b.poc, time, b.accessUnit, b.position});
  b.waiting = false;
}

bool DpbSimulation::Bump() {
  FrameBuffer* first = nullptr;
  for (FrameBuffer& b : buffers_) {
    // On equal order counts the buffer stored first wins.
    if (b.waiting && (first == nullptr || b.poc < first->poc)) first = &b;
  }
  if (first == nullptr) return false;
  // Bumped pictures all get time 0; the stable sort in CheckOrder then leaves them in the order
  // they were output.
  Output(*first, 0);
  // Erasing invalidates first, so nothing may use it afterwards. A buffer still needed for
  // reference stays, and true then means that a picture was output, not that a buffer is free.
  if (!first->referenced()) buffers_.erase(buffers_.begin() + (first - buffers_.data()));
  return true;
}

void DpbSimulation::Store(const DpbPicture& p) {
  FrameBuffer b;
  b.fields = FieldBits(p.structure);
  if (p.reference) {
    int longTermIdx = -1;
    if (p.idr && p.marking.long_term_reference_flag) longTermIdx = 0;
    // For a picture that is not an IDR, operation 6 names the long-term index; in an IDR the flag
    // above decides alone and gives index 0.
    for (int i = 0; i < p.marking.operationCount && !p.idr; ++i) {
      if (p.marking.operations[i].memory_management_control_operation == 6)
        longTermIdx = p.marking.operations[i].long_term_frame_idx;
    }
    if (longTermIdx >= 0) {
      for (FrameBuffer& other : buffers_) {
        if (other.longRef != 0 && other.longTermFrameIdx == longTermIdx) other.longRef = 0;
      }
      b.longRef = b.fields;
      b.longTermFrameIdx = longTermIdx;
    } else {
      b.shortRef = b.fields;
    }
  }
  b.frameNum = p.frameNum;
  b.waiting = true;
  b.outputTime = p.outputTime;
  b.poc = p.poc;
  b.accessUnit = p.accessUnit;
  b.position = p.position;
  b.sequence = sequence_;
  if (timed_) {
    if (!p.reference && p.outputTime <= p.removalTime + kTimeSlack) {
      Output(b, p.outputTime);  // output at once, never stored
      return;
    }
  } else if (p.reference) {
    // When nothing is left to output, the remaining buffers all hold references. The picture is
    // reported and still stored, so the simulation carries on with more buffers than dpbSize.
    while (static_cast<int>(buffers_.size()) >= p.dpbSize) {
      if (Bump()) continue;
      Report(p, "C.4.5.1", "a frame buffer is free for every reference picture",
             FormatValues("all %.0f frame buffers hold reference pictures", p.dpbSize));
      break;
    }
  } else {
    // A non-reference picture needs a buffer only while an earlier one waits. With a full buffer
    // and waiting counts 4 and 8, a current 2 is output at once, while a current 6 first bumps 4
    // and then looks again for room.
    while (static_cast<int>(buffers_.size()) >= p.dpbSize) {
      const bool earliest =
          std::none_of(buffers_.begin(), buffers_.end(),
                       [&](const FrameBuffer& o) { return o.waiting && o.poc < p.poc; });
      if (earliest || !Bump()) {
        Output(b, 0);  // output at once, never stored
        return;
      }
    }
  }
  buffers_.push_back(b);
  lastBuffer_ = p.structure != 0 ? static_cast<int>(buffers_.size()) - 1 : -1;
  if (timed_ && static_cast<int>(buffers_.size()) > p.dpbSize) {
    Report(p, "C.3 item 5", "the DPB fullness after storing a picture is at most the DPB size",
           FormatValues(p.dpbSizeFromVui
                            ? "%.0f frame buffers, DPB size %.0f (max_dec_frame_buffering)"
                            : "%.0f frame buffers, DPB size %.0f (MaxDpbFrames of the level)",
                        static_cast<double>(buffers_.size()), p.dpbSize));
  }
}

// C.3 item 6, before the picture's own marking: what it predicts from is a reference picture in
// the DPB (a frame inferred for a gap in frame_num is none).
void DpbSimulation::CheckReferences(const DpbPicture& p) {
  for (const UsedReference& r : p.references) {
    const bool present =
        !r.none && std::any_of(buffers_.begin(), buffers_.end(), [&](const FrameBuffer& b) {
          if (b.nonExisting || !b.referenced()) return false;
          // A known access unit number identifies the picture, and either field of a pair may
          // match. Otherwise the low 16 bits of the order count are compared as a signed value, so
          // 65538 matches 2.
          return r.accessUnit >= 0
                     ? b.accessUnit == r.accessUnit || b.secondAccessUnit == r.accessUnit
                     : static_cast<int16_t>(b.poc) == r.poc;
        });
    if (present) continue;
    Report(p, "C.3 item 6", "the reference pictures a picture predicts from are in the DPB",
           r.none ? std::string("a macroblock predicts from 'no reference picture'")
           : r.accessUnit >= 0
               ? FormatValues("decoding number %.0f is not a reference picture in the DPB",
                              r.accessUnit + 1)
               : FormatValues("the frame of PicOrderCnt %.0f is not a reference picture in the DPB",
                              r.poc));
    // Stops at the first missing reference, so a picture gives at most one such report.
    return;
  }
}

void DpbSimulation::Add(const DpbPicture& given) {
  // The marking is the same in both models: one of them checks the references.
  if (!timed_) CheckReferences(given);
  if (IsSecondField(given)) {
    AddSecondField(given);
    return;
  }
  DpbPicture p = given;
  lastBuffer_ = -1;
  lastReference_ = p.reference;
  bool hasMmco5 = false;
  for (int i = 0; i < p.marking.operationCount && !p.idr; ++i)
    hasMmco5 |= p.marking.operations[i].memory_management_control_operation == 5;
  // Gaps are filled before the marking: the inferred frames push older references out of the
  // sliding window, and the picture's own marking has to start from that state.
  FillFrameNumGap(p);
  if (p.idr) {
    UnmarkAll();
    // A change of the picture or buffer size infers no_output_of_prior_pics_flag.
    const bool noOutput = p.marking.no_output_of_prior_pics_flag ||
                          (lastFrameSizeMbs_ >= 0 &&
                           (p.frameSizeMbs != lastFrameSizeMbs_ || p.dpbSize != lastDpbSize_));
    // Here the waiting pictures are dropped without being recorded. Otherwise the timed model
    // keeps them: they are unmarked by now, and RemoveUnused lets them go at their output times.
    if (noOutput) {
      buffers_.clear();
    } else if (!timed_) {
      Finish();
      buffers_.clear();
    }
    ++sequence_;
  } else if (hasMmco5) {
    Adaptive(p, nullptr);
    if (!timed_) {
      Finish();
      buffers_.clear();
    }
    ++sequence_;
    p.poc = 0;  // the order counts start again after the picture (8.2.1)
  } else if (p.reference) {
    if (p.marking.adaptive_ref_pic_marking_mode_flag)
      Adaptive(p, nullptr);
    else
      SlidingWindow(p);
  }
  // The marking has to be finished by now, so that buffers it released are gone before Store looks
  // for room.
  RemoveUnused(p);
  Store(p);
  lastFrameSizeMbs_ = p.frameSizeMbs;
  lastDpbSize_ = p.dpbSize;
  if (p.reference) {
    hasPrevRefFrameNum_ = true;
    // After operation 5 the picture counts as frame number 0, so a following 1 is no gap.
    prevRefFrameNum_ = hasMmco5 ? 0 : p.frameNum;
  }
}

// Pictures of one coded video sequence leave in increasing order counts.
void CheckOrder(const std::vector<OutputPicture>& outputs, const char* clause, const char* rule,
                std::vector<Violation>& violations) {
  std::vector<OutputPicture> sorted = outputs;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const OutputPicture& a, const OutputPicture& b) {
                     return a.sequence != b.sequence ? a.sequence < b.sequence : a.time < b.time;
                   });
  for (size_t i = 1; i < sorted.size(); ++i) {
    const OutputPicture& before = sorted[i - 1];
    const OutputPicture& now = sorted[i];
    // An equal count is a violation too. The comparison is with the direct neighbour, so outputs
    // 0, 8, 4, 6 give one report, for 4 after 8.
    if (now.sequence != before.sequence || now.poc > before.poc) continue;
    violations.push_back(
        {now.accessUnit, now.position, clause, rule,
         FormatValues("PicOrderCnt %.0f output after PicOrderCnt %.0f (decoding number %.0f)",
                      now.poc, before.poc, before.accessUnit + 1)});
  }
}

// E.2.1: frames that precede a frame in decoding order and follow it in output order.
void CheckReordering(const std::vector<DpbPicture>& pictures, std::vector<Violation>& violations) {
  std::vector<int> earlier;  // order counts of the frames of the sequence so far, sorted
  const DpbPicture* previous = nullptr;
  for (const DpbPicture& p : pictures) {
    const bool secondField = previous != nullptr && p.structure != 0 && previous->structure != 0 &&
                             p.structure != previous->structure &&
                             p.frameNum == previous->frameNum && !p.idr;
    bool restart = p.idr;
    for (int i = 0; i < p.marking.operationCount && !p.idr; ++i)
      restart |= p.marking.operations[i].memory_management_control_operation == 5;
    // A completed pair leaves no partner behind, so a third field starts a new frame.
    previous = secondField ? nullptr : &p;
    if (secondField) continue;
    if (restart) earlier.clear();
    const int poc = restart && !p.idr ? 0 : p.poc;
    // Counts the earlier frames with a higher order count. Decoding 0, 8, 4, 2 gives 0, 0, 1 and
    // 2, so a limit of 1 is exceeded at the last one. A negative limit switches the report off.
    const auto later =
        static_cast<int>(earlier.end() - std::upper_bound(earlier.begin(), earlier.end(), poc));
    if (p.maxNumReorderFrames >= 0 && later > p.maxNumReorderFrames)
      violations.push_back(
          {p.accessUnit, p.position, "E.2.1",
           "max_num_reorder_frames: frames that precede a frame in decoding order "
           "and follow it in output order",
           FormatValues("%.0f frames, max_num_reorder_frames %.0f", later, p.maxNumReorderFrames)});
    earlier.insert(std::upper_bound(earlier.begin(), earlier.end(), poc), poc);
  }
}

}  // namespace

void CheckBufferingValues(const std::vector<AccessUnit>& units,
                          std::vector<Violation>& violations) {
  const SeqParamSet* last = nullptr;
  for (const AccessUnit& au : units) {
    // A run of units sharing one SPS object is checked once. Comparing addresses works because the
    // units hold the objects alive.
    if (au.sps == nullptr || au.sps.get() == last) continue;
    last = au.sps.get();
    const SeqParamSet& sps = *au.sps;
    if (!sps.vui_parameters_present_flag || !sps.vui.bitstream_restriction_flag) continue;
    const VuiParameters& vui = sps.vui;
    if (vui.max_dec_frame_buffering < sps.max_num_ref_frames)
      violations.push_back({au.index, au.slicePosition, "E.2.1",
                            "max_dec_frame_buffering >= max_num_ref_frames",
                            FormatValues("max_dec_frame_buffering %.0f, max_num_ref_frames %.0f",
                                         vui.max_dec_frame_buffering, sps.max_num_ref_frames)});
    if (vui.max_num_reorder_frames > vui.max_dec_frame_buffering)
      violations.push_back(
          {au.index, au.slicePosition, "E.2.1", "max_num_reorder_frames <= max_dec_frame_buffering",
           FormatValues("max_num_reorder_frames %.0f, max_dec_frame_buffering %.0f",
                        vui.max_num_reorder_frames, vui.max_dec_frame_buffering)});
  }
}

void CheckDpb(const std::vector<DpbPicture>& pictures, std::vector<Violation>& violations) {
  if (pictures.empty()) return;
  DpbSimulation bumping(false, violations);
  for (const DpbPicture& p : pictures) bumping.Add(p);
  bumping.Finish();
  CheckOrder(bumping.outputs(), "C.4.5.3",
             "the output order model outputs a coded video sequence in increasing PicOrderCnt( ) "
             "(its DPB holds the stream's reordering)",
             violations);
  // One negative time is enough to skip the timed run.
  const bool timed = std::all_of(pictures.begin(), pictures.end(), [](const DpbPicture& p) {
    return p.removalTime >= 0 && p.outputTime >= 0;
  });
  if (timed) {
    DpbSimulation timing(true, violations);
    for (const DpbPicture& p : pictures) timing.Add(p);
    timing.Finish();
    CheckOrder(timing.outputs(), "C.2.2 (C-12)",
               "the output times of a coded video sequence follow its order counts", violations);
  }
  CheckReordering(pictures, violations);
}

}  // namespace kelo
