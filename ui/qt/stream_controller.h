// The stream under the window: owns the analysis session of the open stream, its path and
// kind, the messages the engine reported during the last call, and the resume table that
// steps back use. The window and the information panels reach the stream through it.
#pragma once

#include <QObject>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decoder/nal_event.h"
#include "engine/session.h"
#include "records/position_record.h"

namespace kelo {

// A message of the engine: its code and text, and the picture it arose in with the input
// offset of that picture's first slice.
struct StreamMessage {
  uint32_t code = 0;
  std::string text;
  int picture = 0;         // output number, 0 when unknown (before the first picture, or one
                           // that never became current)
  int mbAddr = -1;         // the macroblock it names, -1 unknown
  int64_t offset = -1;     // input offset of the picture's first slice NAL unit, -1 unknown
  int decodingNumber = 0;  // of the picture it arose in, 0 before the first
};

// Entries of the resume table are added in blocks of this many.
inline constexpr int kResumeBlock = 512;

class StreamController final : public QObject {
  Q_OBJECT

 public:
  explicit StreamController(QObject* parent = nullptr);
  ~StreamController() override;

  // The session of the open stream, or null.
  AnalysisSession* session() const { return session_.get(); }
  bool isOpen() const { return session_ != nullptr; }
  // Changes with every Open and Close: a caller that waited (Next runs the event loop) sees
  // whether the stream it stepped is still the one open.
  int generation() const { return generation_; }
  const std::string& path() const { return path_; }
  int kind() const { return kind_; }  // 0 Annex B, 1 RTP

  // Opens a stream (kind 0 Annex B, 1 RTP), its syntax file at syntaxPath (none when empty).
  // False when no first slice was found; nothing stays open then.
  // `positions`: where the stream's units lie in the container it was converted from, or null.
  bool Open(const std::string& path, int kind, const std::string& syntaxPath,
            std::shared_ptr<const ContainerPositions> positions = nullptr);
  void Close();
  // The stream's own bytes could be opened beside the engine's reading (false: a warning).
  bool hasStreamBytes() const { return streamBytes_ != nullptr; }

  // Makes the next picture current (see AnalysisSession::NextPicture); a new picture's
  // position and bits join the resume table. 0 done, 1 end of stream, else no picture.
  // Decoding happens on the engine's worker: while it is still busy the window's event loop
  // keeps running without user input (at most kStepTimeoutMs); -1 when the stream was closed
  // or another opened meanwhile.
  int Next();
  // One step that never waits: kStepPending (engine/background.h) while the picture is not
  // decoded yet; `ready` follows when it may be asked again.
  int TryNext();
  static constexpr int kBusyAfterMs = 150;
  static constexpr int kStepTimeoutMs = 60000;
  // Goes back to output number `target` through its resume record: the next Next() returns
  // it. False when the table has no record for it.
  bool SeekTo(int target);
  // The current picture's output number, 0 before the first.
  int currentNumber() const;
  // The record of output number `number` (from 1), or null when not yet reached.
  const PositionRecord* resumeRecord(int number) const;
  int resumeFilled() const { return resumeFilled_; }
  // True once after a step whose record did not fit (the stream is too long for memory).
  bool TakeResumeTableFull() { return std::exchange(resumeTableFull_, false); }

  // The messages reported since the last call, oldest first, each with the output number of
  // the picture it arose in. The worker decodes ahead: a message waits until its picture has
  // been reached, or until the pictures reached show it will not be (its picture number stays
  // 0), or the end of the stream.
  std::vector<StreamMessage> TakeMessages();
  void DropMessages() { messages_.clear(); }

 Q_SIGNALS:
  void nalEvent(const kelo::NalEvent& event);
  void headerParsed(int kind);
  // The worker has a picture or messages ready (the waiting messages are delivered already).
  void ready();
  // A step has been waiting longer than kBusyAfterMs (true), or is done (false).
  void busyChanged(bool busy);

 private:
  void OnReady();
  void StoreResumeRecord(int number);
  // The current picture's decoding numbers (its fields' too) have been reached.
  void NoteReached();

  std::unique_ptr<AnalysisSession> session_;
  int generation_ = 0;
  std::string path_;
  int kind_ = 0;
  std::FILE* streamBytes_ = nullptr;
  std::vector<PositionRecord> resumeTable_;
  int resumeFilled_ = 0;
  bool resumeTableFull_ = false;
  std::deque<StreamMessage> messages_;
  // Output numbers of the pictures reached lately, by decoding number.
  std::map<int, int> reached_;
  int newestReached_ = 0;  // the greatest decoding number reached
  bool ended_ = false;     // a step met the end of the stream
};

}  // namespace kelo
