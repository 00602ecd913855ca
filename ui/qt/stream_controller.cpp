#include "ui/qt/stream_controller.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <new>

#include "engine/accessors.h"
#include "engine/background.h"

namespace kelo {

StreamController::StreamController(QObject* parent) : QObject(parent) {}

StreamController::~StreamController() {
  Close();
}

bool StreamController::Open(const std::string& path, int kind, const std::string& syntaxPath,
                            std::shared_ptr<const ContainerPositions> positions) {
  Close();
  ++generation_;
  session_ = std::make_unique<AnalysisSession>();
  session_->SetContainerPositions(std::move(positions));
  // With a worker the callbacks run when EngineDeliverMessages makes them on this thread; the
  // decoder belongs to the worker then, so the message takes its place from the picture the
  // step made current (TakeMessages).
  session_->SetErrorCallback([this](uint32_t code, const std::string& text) {
    if (code != 0) messages_.push_back(StreamMessage{code, text});
  });
  session_->SetNalCallback([this](const NalEvent& event) { Q_EMIT nalEvent(event); });
  session_->SetHeaderCallback([this](HeaderKind kind, int) { Q_EMIT headerParsed(kind); });
  const bool opened =
      session_->Open(path, kind, syntaxPath.empty() ? nullptr : syntaxPath.c_str()) != 0;
  messages_.clear();  // a failed open says it all; an opened stream starts without messages
  if (!opened) {
    session_.reset();
    return false;
  }
  path_ = path;
  kind_ = kind;
  // Decoding ahead: the worker's `ready` becomes a queued call on this object's thread.
  EngineStartBackground(session_.get(), [this] {
    QMetaObject::invokeMethod(
        this, [this] { OnReady(); }, Qt::QueuedConnection);
  });
  resumeTable_.assign(kResumeBlock, PositionRecord{});
  resumeFilled_ = 0;
  resumeTableFull_ = false;
  streamBytes_ = std::fopen(path.c_str(), "rb");
  return true;
}

void StreamController::Close() {
  if (session_ != nullptr) ++generation_;
  session_.reset();
  if (streamBytes_ != nullptr) std::fclose(streamBytes_);
  streamBytes_ = nullptr;
  resumeTable_.clear();
  resumeFilled_ = 0;
  messages_.clear();
}

int StreamController::currentNumber() const {
  return session_ != nullptr ? EngineGetCurrentNumber(session_.get()) : 0;
}

void StreamController::OnReady() {
  if (session_ == nullptr) return;
  EngineDeliverMessages(session_.get());
  Q_EMIT ready();
}

int StreamController::TryNext() {
  if (session_ == nullptr) return -1;
  const int result = EngineTryNextPicture(session_.get());
  EngineDeliverMessages(session_.get());
  if (result == 0) {
    const int number = currentNumber();
    if (number > resumeFilled_) StoreResumeRecord(number);
  }
  return result;
}

int StreamController::Next() {
  int result = TryNext();
  if (result != kStepPending) return result;
  // The worker is still decoding: the window keeps painting and serving its timers meanwhile
  // (user input waits in the queue), and says it is busy once a step takes longer than
  // kBusyAfterMs.
  const int stepped = generation_;
  QElapsedTimer clock;
  clock.start();
  bool busy = false;
  QEventLoop loop;
  QTimer tick;
  connect(this, &StreamController::ready, &loop, &QEventLoop::quit);
  connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
  tick.start(kBusyAfterMs);
  while (result == kStepPending && clock.elapsed() < kStepTimeoutMs) {
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (generation_ != stepped) {
      result = -1;
      break;
    }
    if (!busy && clock.elapsed() >= kBusyAfterMs) {
      busy = true;
      Q_EMIT busyChanged(true);
    }
    result = TryNext();
  }
  if (busy) Q_EMIT busyChanged(false);
  return result == kStepPending ? -1 : result;
}

void StreamController::StoreResumeRecord(int number) {
  const size_t index = static_cast<size_t>(number - 1);
  try {
    if (index >= resumeTable_.size())
      resumeTable_.resize((index / kResumeBlock + 1) * kResumeBlock);
  } catch (const std::bad_alloc&) {
    resumeTableFull_ = true;
    return;
  }
  const PictureStats stats = EngineGetPictureStats(session_.get(), 0);
  PositionRecord record = EngineGetView(session_.get(), kStageFinal, 0).position;
  record.userEntry(0) = stats.pictureBits;
  record.userEntry(1) = stats.intraBits;
  record.userEntry(2) = stats.pBits;
  record.userEntry(3) = stats.bBits;
  resumeTable_[index] = record;
  resumeFilled_ = number;
}

const PositionRecord* StreamController::resumeRecord(int number) const {
  if (number < 1 || number > resumeFilled_) return nullptr;
  return &resumeTable_[static_cast<size_t>(number - 1)];
}

bool StreamController::SeekTo(int target) {
  const PositionRecord* record = resumeRecord(target);
  if (session_ == nullptr || record == nullptr) return false;
  EngineSeek(session_.get(), *record, target);
  return true;
}

std::vector<StreamMessage> StreamController::TakeMessages() {
  std::vector<StreamMessage> taken;
  taken.swap(messages_);
  const int picture = currentNumber();
  const int64_t offset =
      picture > 0 ? EngineGetView(session_.get(), kStageFinal, 0).position.entry[3] : -1;
  for (StreamMessage& message : taken) {
    message.picture = picture;
    message.offset = offset;
  }
  return taken;
}

}  // namespace kelo
