// The decoded picture buffer: reference marking (8.2.5: IDR, sliding window, operations 1 to
// 6), pairing of fields, output in ascending order count by bumping (C.4.5.3) and flushing.
#pragma once

#include <climits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/errors.h"
#include "records/decoded_picture.h"
#include "syntax/sps.h"

namespace kelo {

// A frame leaving the Dpb for display. topField/bottomField are the fields of the frame (split
// off a decoded frame, the decoded fields of a pair, or a decoded field with a grey partner for
// an unpaired field); both null for a frame of a frame_mbs_only_flag stream. The pictures stay
// shared with the Dpb when they are still references: the receiver must not change samples or
// motion, but it may take over their analysis data.
struct OutputFrame {
  std::shared_ptr<DecodedPicture> frame;
  std::shared_ptr<DecodedPicture> topField;
  std::shared_ptr<DecodedPicture> bottomField;
};

// Receiver of the Dpb's output (the picture ring).
class DpbOutput {
 public:
  virtual ~DpbOutput() = default;
  virtual void Output(const OutputFrame& frame) = 0;
  virtual void DpbFlushed() {}  // called at the end of every flush
};

// Frames the level of `sps` allows (Table A-1), limited by max_dec_frame_buffering of the VUI.
// Raises error 500 for an unknown level or a max_dec_frame_buffering above the level's size.
int DpbSizeFromLevel(const SeqParamSet& sps);

// The picture sizes of `sps`.
PictureFormat PictureFormatOf(const SeqParamSet& sps);

inline constexpr int kNoLongTermFrameIdx = -1;

class Dpb {
 public:
  // The buffer's values beside its frame stores: kept as one record, so that a saved buffer
  // holds them as they were.
  struct State {
    std::shared_ptr<DecodedPicture> pendingField;  // a non-reference field output directly
    std::shared_ptr<DecodedPicture> noReference;
    PictureFormat format;
    RefPicId nextSerial = 1;
    // What the marking and output of later pictures depend on besides the frame stores.
    struct Values {
      int capacity = 0;
      int numRefFrames = 0;
      unsigned maxFrameNum = 16;
      int maxLongTermFrameIdx = kNoLongTermFrameIdx;
      int lastOutputPoc = INT_MIN;
      bool initialised = false;
      bool nonConformingStart = false;
      bool recoveryOutputSeen = false;
      bool operator==(const Values&) const = default;
    };
    Values values;
  };
  // The buffer's contents at one moment, for going on from there later: the frame stores with
  // their pictures shared (their samples and motion do not change after decoding) and the
  // marking the pictures had then, which later marking changes.
  struct Saved {
    struct Marks {
      bool usedForReference = false;
      bool isLongTerm = false;
      int longTermFrameIdx = 0;
    };
    std::vector<FrameBuffer> buffers;
    std::vector<Marks> marks;  // of frame, topField and bottomField of each buffer
    int lastPicture = -1;      // index of lastPicture_ in buffers, -1 for none
    State state;
  };

  // The buffer's state as values (no picture shared): what the marking, reference lists and
  // output of the pictures decoded later depend on. The identities (RefPicId serials) are left
  // out: they only tell pictures apart within one buffer.
  struct Outline {
    struct Picture {
      int structure = 0;
      int poc = 0;
      int topPoc = 0;
      int bottomPoc = 0;
      int framePoc = 0;
      unsigned frameNum = 0;
      int longTermFrameIdx = 0;
      int decodingNumber = 0;
      bool isLongTerm = false;
      bool usedForReference = false;
      bool isOutput = false;
      bool nonExisting = false;
      bool idrFlag = false;
      bool operator==(const Picture&) const = default;
    };
    struct Buffer {
      uint8_t usedMask = 0;
      uint8_t referenceMask = 0;
      uint8_t longTermMask = 0;
      uint8_t originalReferenceMask = 0;
      unsigned frameNum = 0;
      bool recoveryFrame = false;
      int longTermFrameIdx = 0;
      bool isOutput = false;
      int poc = 0;
      std::optional<Picture> parts[3];  // frame, top field, bottom field
      bool operator==(const Buffer&) const = default;
    };
    std::vector<Buffer> buffers;
    int lastPicture = -1;
    std::optional<Picture> pendingField;
    State::Values values;
    bool operator==(const Outline&) const = default;
  };

  Dpb(DpbOutput& output, Reporter& reporter);

  Outline outline() const;

  Saved Save() const;
  // Puts the contents back as saved, without output; the pictures take their saved marking.
  void Restore(const Saved& saved);

  // Empties the Dpb without output and sizes it for `sps` (error 1000 when num_ref_frames
  // exceeds the size).
  void Init(const SeqParamSet& sps);
  // Releases every picture without output.
  void Clear();

  // Marks, pairs, bumps and inserts a decoded (or inferred) picture. Returns true when the
  // picture carried memory_management_control_operation 5: its order counts and frameNum
  // are then reset (the caller updates its order count state, PocState::ApplyMmco5).
  bool Store(std::shared_ptr<DecodedPicture> picture);

  // Outputs every picture and empties the Dpb.
  void Flush();

  // Decoding started at a recovery point: stored frames before the recovery frame are not
  // handed to the output.
  void SetNonConformingStart(bool value) { state_.values.nonConformingStart = value; }
  // Whether the recovery frame of such a start has been output.
  bool recoveryOutputSeen() const { return state_.values.recoveryOutputSeen; }
  void SetRecoveryOutputSeen(bool value) { state_.values.recoveryOutputSeen = value; }

  // Picture numbers of the reference pictures for the current picture (8.2.4.1):
  // frameNumWrap of the short-term buffers, picNum and longTermPicNum of their pictures.
  void ComputePictureNumbers(unsigned currFrameNum, PictureStructure currStructure);

  // The short-term (long-term) reference frame (frame decoding) or field with this PicNum
  // (LongTermPicNum), as numbered by the last ComputePictureNumbers; part 3 frame, 1 top, 2
  // bottom field. All null when there is none.
  struct PictureMatch {
    FrameBuffer* buffer = nullptr;
    uint8_t part = 0;
    DecodedPicture* picture = nullptr;
  };
  PictureMatch FindShortTerm(int64_t picNum, bool fieldDecoding) const;
  PictureMatch FindLongTerm(int64_t longTermPicNum, bool fieldDecoding) const;

  bool initialised() const { return state_.values.initialised; }
  int capacity() const { return state_.values.capacity; }
  int usedSize() const { return static_cast<int>(buffers_.size()); }
  int numRefFrames() const { return state_.values.numRefFrames; }
  unsigned maxFrameNum() const { return state_.values.maxFrameNum; }
  int maxLongTermFrameIdx() const { return state_.values.maxLongTermFrameIdx; }
  const FrameBuffer& buffer(int index) const { return *buffers_[index]; }
  // Buffers holding a short-term (long-term) reference frame or field, in storing order.
  std::span<FrameBuffer* const> shortTermBuffers() const { return shortTerm_; }
  std::span<FrameBuffer* const> longTermBuffers() const { return longTerm_; }
  // The placeholder filling reference list entries that name no picture; its links point to
  // itself.
  DecodedPicture* noReferencePicture() const { return state_.noReference.get(); }

 private:
  void IdrMarking(DecodedPicture& picture);
  void SlidingWindow();
  bool AdaptiveMarking(DecodedPicture& picture);
  void MarkLongTermForShortTerm(const DecodedPicture& picture, const MarkingOperation& command);
  void UnmarkLongTermIndex(int longTermFrameIdx, const FrameBuffer* keep);
  void ApplyMmco5(DecodedPicture& picture);
  void CheckReferenceCount() const;

  bool PairWithLastPicture(const std::shared_ptr<DecodedPicture>& picture);
  void Insert(FrameBuffer& buffer, const std::shared_ptr<DecodedPicture>& picture);
  void DeriveFields(FrameBuffer& buffer);
  void JoinFields(FrameBuffer& buffer);
  void RebuildIndex();

  bool RemoveUnusedFrame();
  void Remove(size_t index);
  std::optional<size_t> SmallestPoc() const;
  void OutputOneFrame();
  void OutputStored(FrameBuffer& buffer);
  void OutputUnpaired(const std::shared_ptr<DecodedPicture>& field);
  void OutputDirect(const std::shared_ptr<DecodedPicture>& picture);
  // Whether `picture` is the second field of the field waiting in the direct output.
  bool CompletesPendingField(const DecodedPicture& picture) const;
  void CompletePendingField();
  void Emit(const OutputFrame& frame);

  DpbOutput& output_;
  Reporter& reporter_;

  std::vector<std::unique_ptr<FrameBuffer>> buffers_;  // in storing order
  std::vector<FrameBuffer*> shortTerm_;
  std::vector<FrameBuffer*> longTerm_;
  FrameBuffer* lastPicture_ = nullptr;  // holds a first field the next field may complete
  State state_;
};

// The saved contents with every picture replaced by its placeholder (PlaceholderOf, the links
// between the fields and frames of a buffer kept), sharing nothing with `saved` but the
// noReference picture's samples.
Dpb::Saved PlaceholderCopy(const Dpb::Saved& saved);

}  // namespace kelo
