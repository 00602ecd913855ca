// The AnalysisSession: one open stream with its decoder, callbacks, recovery points and the
// delivery condition of its messages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/limits.h"
#include "base/repeated_messages.h"
#include "containers/container_positions.h"
#include "decoder/decoder.h"
#include "decoder/nal_event.h"
#include "engine/display_planes.h"
#include "engine/picture_ring.h"
#include "engine/reference_yuv.h"
#include "engine/yuv_output.h"
#include "records/position_record.h"
#include "syntax/syntax_file.h"

namespace kelo {

// Receives warnings (plain codes 2, 100, 500, and 1 for the direct message of the order
// count process) and fatal errors (0xF0000000 | code). Must not call back into the engine.
using ErrorCallback = std::function<void(uint32_t code, const std::string& text)>;
using NalCallback = std::function<void(const NalEvent& event)>;
// An SPS or PPS (id: its seq_parameter_set_id or pic_parameter_set_id) or an SEI NAL unit
// (id -1) was parsed.
using HeaderCallback = std::function<void(HeaderKind kind, int id)>;

// Where a session opened on a stretch of a stream starts: the state the decoder had at the
// stretch's first byte (unused for a stretch at offset 0, the stream's start), the stretch's
// input range and the pictures output before it.
struct StretchStart {
  DecoderCarry carry;
  int64_t start = 0;
  int64_t end = -1;  // the offset where the next stretch starts, -1 the end of the input
  InputEnd atEnd = InputEnd::kFlush;  // what the next stretch's start does to the buffer
  int outputCount = 0;
  // A stretch that begins inside a GOP is decoded from an earlier point: the pictures decoded
  // before picture `firstHandedOn` (0: none) are decoded without their messages, NAL events and
  // output, which belong to the stretch before. The earlier point is `warmUp` (its buffer holds
  // placeholders) when given, else `start`.
  int firstHandedOn = 0;
  std::shared_ptr<const DecoderRestorePoint> warmUp;
};

class AnalysisSession final : private Reporter, private DecoderListener {
 public:
  // The session and its decoder keep to `limits`.
  explicit AnalysisSession(const Limits& limits = kLimits);
  ~AnalysisSession() override;
  AnalysisSession(const AnalysisSession&) = delete;
  AnalysisSession& operator=(const AnalysisSession&) = delete;

  // Empty callbacks are ignored.
  void SetErrorCallback(ErrorCallback callback);
  void SetNalCallback(NalCallback callback);
  void SetHeaderCallback(HeaderCallback callback);

  // Opens a stream (kind 0 Annex B, 1 RTP) and reads NAL units up to and including the first
  // slice. The SyntaxFile is created at syntaxPath (standard output when it is null or cannot
  // be created). Returns nonzero when a first slice was found.
  int Open(const std::string& path, int kind, const char* syntaxPath);
  // Opens the stretch of a stream that `stretch` describes, as a session that decoded the
  // stream up to its start would go on: the same pictures, numbers and messages.
  int OpenStretch(const std::string& path, int kind, const char* syntaxPath,
                  const StretchStart& stretch);
  // The same with the stream's bytes in memory (they must outlive the session's decoding).
  int OpenBytes(std::span<const uint8_t> bytes, int kind, const char* syntaxPath);

  // Makes the next picture (display or decoding order) current: 0 done; 1 end of stream (the
  // last picture stays current); otherwise the decoding status, with no current picture.
  int NextPicture();
  // Goes back to the picture with output number `target`: the next step returns it. When the
  // ring no longer holds it, decoding restarts at the record's random-access point (its entry
  // 0) and that step decodes forward to it; the pictures it passes on the way never become
  // current (nor reach the YUV output) and are decoded without their analysis capture.
  void Seek(const PositionRecord& record, int target);

  // Decoding ahead on a worker thread (engine/background.h describes the calls). Without a
  // worker TryNextPicture is NextPicture and there are no waiting messages. The worker is
  // stopped and joined by Open and by the destructor.
  void StartBackground(std::function<void()> ready);
  int TryNextPicture();
  int DeliverMessages();
  // Messages repeat: the first RepeatedMessages::kShown of one code and text reach the error
  // callback, the others are counted. This sends one "… and N more like this" message for each
  // message held back since the last summary (a step that reaches the end of the stream
  // calls it too).
  void SummariseMessages();
  // Off: every message reaches the error callback, none is counted (the parallel batch runner
  // counts the messages of all its sessions in stream order).
  void SetMessagesCounted(bool counted) { messagesCounted_ = counted; }
  // Where the message the error callback is making arose: the decoding number of the picture
  // being decoded and the input offset of its first slice (0 and -1 before the first picture),
  // and the macroblock its slice data was at (-1 outside slice data).
  struct MessagePlace {
    int decodingNumber = 0;
    int64_t offset = -1;
    int mbAddr = -1;
  };
  const MessagePlace& messagePlace() const { return messagePlace_; }
  // Every picture that becomes current is appended to the YUV output while it is open. A
  // null path closes it. Returns 1 on success, 0 when the file cannot be created.
  int OpenYuvOutput(const char* path);
  const YuvOutput& yuvOutput() const { return yuv_; }
  // Pictures the ring keeps behind the one a step looks for, so that steps back find them
  // without decoding again. The window's budget, by default: as many as the decoded picture
  // buffer's size + 3 (so the ring holds at most twice that and dpbSize + 2 beyond the current
  // picture); a session that only walks forward (the command-line tool) keeps none. The ring's
  // macroblock bound holds in any case.
  void SetKeptBehind(int pictures) { keptBehind_ = std::max(pictures, 0); }
  int keptBehind() const { return keptBehind_ >= 0 ? keptBehind_ : DpbSize() + 3; }
  // For a session that only walks forward: the ring keeps nothing behind the picture a step
  // looks for, and a step decodes no further than that picture (a step in display order
  // otherwise decodes on until dpbSize + 2 pictures beyond it are in the ring).
  void SetForwardOnly() {
    keptBehind_ = 0;
    decodesAhead_ = false;
    restoreInterval_ = 0;
  }
  // What each picture that may become current is decoded for (kShown unless set).
  void SetPictureUse(PictureUse use) { pictureUse_ = use; }
  // 0 display (output) order, 1 decoding order.
  void SetOrderMode(int mode) { orderMode_ = mode == 1 ? 1 : 0; }
  int orderMode() const { return orderMode_; }
  // The decoded picture buffer's size in frames.
  int DpbSize() const { return decoder_ ? decoder_->dpb().capacity() : -1; }
  // The decoder's state as the caller's thread may read it: the decoder's own without a
  // worker; with one, a copy taken when a step made a picture current (the worker was not
  // decoding then). Null before Open.
  const ParameterSets* shownParameterSets() const;
  const SeiSummary* shownSeiSummary() const;
  int shownDpbSize() const;
  const PictureRecord* current() const { return current_; }
  const PictureRing& ring() const { return ring_; }

  // Result of the last decoding step: 1 end of stream, 2 a picture was finished and the
  // first slice of the next one read; 0 before the first step.
  int status() const { return status_; }
  // True once an allocation failed: "Could not allocate memory" (code 100) was reported and
  // the stream ended there.
  bool outOfMemory() const { return outOfMemory_; }
  int decodedCount() const { return decoder_ ? decoder_->state().decodedCount : 0; }
  // Output number of the last picture output (the pictures output so far, without seeks).
  int outputPosition() const { return outputPosition_; }
  const Decoder* decoder() const { return decoder_.get(); }
  // Of a stretch opened with firstHandedOn: the decoder's course when that picture began (null
  // before), and whether a picture handed on, or decoded from there, was a placeholder or read
  // one.
  const DecoderCourse* handOnCourse() const { return handOnCourse_ ? &*handOnCourse_ : nullptr; }
  bool readPlaceholders() const {
    return placeholderOutput_ ||
           (firstHandedOn_ > 0 && decoder_ && decoder_->lastUnknownDecoded() >= firstHandedOn_);
  }
  // Restore points: every kRestoreInterval (restoreInterval_) decoded pictures inside a GOP of
  // frames the decoder's state is kept, with the output number and numbering base the next output
  // takes; their reference pictures together stay within kRestoreBudgetMbs macroblocks (about 190
  // MB, eight points of 1080p with four reference frames), the farthest from where decoding is
  // going first. A restart for a seek goes on from the latest point of the target's GOP that
  // lies early enough that the pictures it still has to output are not among those kept.
  static constexpr int kRestoreInterval = 8;
  static constexpr int64_t kRestoreBudgetMbs = 1 << 18;
  // Decoded pictures between restore points (kRestoreInterval by default); 0 makes none.
  void SetRestoreInterval(int pictures) { restoreInterval_ = std::max(pictures, 0); }
  int restorePointCount() const { return static_cast<int>(restorePoints_.size()); }
  const SyntaxFile& syntaxFile() const { return syntaxFile_; }
  // Where the units of the stream lie in the container or RTP dump it came from (null for an
  // Annex B file): given by whoever converted it, before or after Open, which keeps it.
  void SetContainerPositions(std::shared_ptr<const ContainerPositions> positions) {
    containerPositions_ = std::move(positions);
  }
  const ContainerPositions* containerPositions() const { return containerPositions_.get(); }
  // The original YUV file; its planes are loaded lazily by the const accessors.
  ReferenceYuv& referenceYuv() const { return referenceYuv_; }
  // How pictures of samples above 8 bits are shown (EngineGetView).
  const DisplayMapping& displayMapping() const { return displayMapping_; }
  void SetDisplayMapping(const DisplayMapping& mapping) { displayMapping_ = mapping; }

 private:
  // Open, OpenStretch and OpenBytes: a decoder reading from the reader `openReader` makes,
  // from the stretch's start when given.
  int OpenWith(const std::function<std::unique_ptr<NalReader>()>& openReader,
               const char* syntaxPath, const StretchStart* stretch);
  // Messages reach the error callback only while decoding is past the furthest picture
  // decoded before, so a seek back does not repeat them.
  // Neither do the messages of the pictures a stretch decodes before its own.
  bool Deliverable() const { return decodedCount() >= maxDecodedCount_ && HandsOn(); }
  bool HandsOn() const { return decodedCount() >= firstHandedOn_; }
  // The recovery points: report the error, skip one byte and read up to the next slice,
  // again after every further error; returns the slice reader's status.
  int Recover(const StreamError& error);
  void Deliver(const StreamError& error);
  // Makes picture `target` current: finishes a pending seek, takes the target from the ring or
  // decodes until it arrives; 0, or the decoder's status when it did not arrive.
  int SearchFor(int target);
  // Restarts decoding at the record's random-access point for a seek to seekTarget_.
  void Restart(const PositionRecord& record);
  // Decodes from the restart until the seek target is in the ring and leaves only captured
  // pictures in the ring.
  void FinishSeek();
  // Entries a seek keeps before its target, so that the next steps back find them.
  int SeekKeeps() const { return std::max(keptBehind(), DpbSize() + 3); }
  struct RestoreEntry {
    std::shared_ptr<const DecoderRestorePoint> point;
    int nextOutputNumber = 0;
    int seekBase = 0;
  };
  const RestoreEntry* RestorePointFor(const PositionRecord& record) const;
  // Before a step decodes on: frees the entries more than keptBehind_ behind the target.
  void EvictBehind(int target);
  bool DecodingShouldStop(int target, const PictureRecord* newestBefore) const;
  // Keeps the decoder's parameter set tables for the IDR picture whose slice was just read,
  // when they differ from those kept last.
  void NoteIdrSets();
  // The tables in force at an IDR unit at `offset`, or null when none were kept up to there.
  const ParameterSetTables* SetsAt(int64_t offset) const;

  // Reporter.
  void warning(int code, std::string_view text) override;
  // DecoderListener.
  void OnNalEvent(const NalEvent& event) override;
  void OnHeaderParsed(HeaderKind kind, int id) override;
  void OnDirectMessage(int code, std::string_view text) override;
  void OnPictureOutput(const OutputFrame& frame) override;
  void OnDpbFlushed() override { flushed_ = true; }
  PictureUse UseOfPicture() override;
  bool WantsRestorePoint(int decodedCount) override;
  void OnRestorePoint(std::shared_ptr<const DecoderRestorePoint> point) override;

  int EndOutOfMemory();

  ErrorCallback errorCallback_;
  bool outOfMemory_ = false;
  RepeatedMessages repeated_;
  // Decoding ahead (engine/background.cpp): the worker, the requests of the caller's thread and
  // the message queue.
  struct Worker;
  std::unique_ptr<Worker> worker_;
  void StopBackground();
  void RequestSeek(const PositionRecord& record, int target);
  // NextPicture with a worker: TryNextPicture until the worker has decoded the picture.
  int WaitForNextPicture();
  void WorkerLoop();
  // The worker's decoding for a seek to `target`.
  void SeekAhead(const PositionRecord& record, int target);
  // The worker decodes one picture when the step waiting for `wanted` (0 none) needs it or the
  // ring's budget ahead of `shown` allows; false when there is nothing to decode.
  bool DecodeAhead(int wanted, int shown);
  // A call of a callback: queued for DeliverMessages while the worker runs, else made now.
  void Post(std::function<void()> call);
  // A call of the error callback, with the place of the message.
  void PostMessage(uint32_t code, std::string text);
  MessagePlace messagePlace_;
  // The copy of the decoder's state the shown* accessors return while a worker runs.
  struct ShownState {
    ParameterSets sets;
    SeiSummary sei;
    int dpbSize = -1;
  };
  std::unique_ptr<ShownState> shown_;
  // Takes that copy; with a worker, only while it is not decoding.
  void TakeShownState();
  // Keeps the current picture's record alive while the caller may still draw it.
  std::shared_ptr<const PictureRecord> currentHold_;
  int stepTarget_ = 0;  // with a worker: the next step's target while no picture is current
  bool messagesCounted_ = true;
  std::function<void()> ready_;
  NalCallback nalCallback_;
  HeaderCallback headerCallback_;

  const Limits limits_;
  std::unique_ptr<Decoder> decoder_;
  SyntaxFile syntaxFile_;
  int status_ = 0;
  int outputPosition_ = 0;
  int maxDecodedCount_ = 0;
  int orderMode_ = 0;
  int keptBehind_ = -1;  // the window's budget
  bool decodesAhead_ = true;
  int seekBase_ = 0;  // output position at the last picture with order count 0
  // The pending seek: the output number it decodes forward to (0 none), its record, and
  // whether every picture on the way is captured (after a stream whose output order strayed
  // further from its decoding order than its buffer allows).
  int seekTarget_ = 0;
  PositionRecord seekRecord_;
  bool seekCapturesAll_ = false;
  PictureUse pictureUse_ = PictureUse::kShown;
  // The parameter set tables in force when an IDR picture started, by its unit's input offset,
  // in increasing order: an entry only where they changed, at most kLimits.maxSetSnapshots
  // (the oldest go). A restart at an IDR unit decodes it with the tables of the greatest
  // offset up to it, not with those the decoder's read-ahead left.
  struct IdrSets {
    int64_t offset = 0;
    ParameterSetTables tables;
  };
  std::deque<IdrSets> idrSets_;
  std::map<int, RestoreEntry> restorePoints_;  // by the number of pictures decoded before
  int64_t restoreMbs_ = 0;
  int restoreInterval_ = kRestoreInterval;
  PictureRing ring_;
  YuvOutput yuv_;
  mutable ReferenceYuv referenceYuv_;
  DisplayMapping displayMapping_;
  const PictureRecord* current_ = nullptr;
  bool flushed_ = false;
  int firstHandedOn_ = 0;
  std::optional<DecoderCourse> handOnCourse_;
  bool placeholderOutput_ = false;
  std::string errorText_;  // text of the last fatal error, with its line break
  std::shared_ptr<const ContainerPositions> containerPositions_;
};

}  // namespace kelo
