#include "ui/qt/stream_controller.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <new>

#include "engine/accessors.h"
#include "engine/background.h"

namespace kelo {

namespace {

// Decoding numbers of reached pictures kept for the messages waiting for their picture.
constexpr size_t kReachedKept = 256;

}  // namespace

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
  // With a worker the callbacks run when EngineDeliverMessages makes them on this thread, with
  // the place the session noted when the message was made.
  session_->SetErrorCallback([this](uint32_t code, const std::string& text) {
    if (code == 0) return;
    const AnalysisSession::MessagePlace& place = session_->messagePlace();
    messages_.push_back(
        StreamMessage{code, text, 0, place.mbAddr, place.offset, place.decodingNumber});
  });
  session_->SetNalCallback([this](const NalEvent& event) { Q_EMIT nalEvent(event); });
  session_->SetHeaderCallback([this](HeaderKind kind, int) { Q_EMIT headerParsed(kind); });
  const bool opened =
      session_->Open(path, kind, syntaxPath.empty() ? nullptr : syntaxPath.c_str()) != 0;
  messages_.clear();  // a failed open says it all; an opened stream starts without messages
  reached_.clear();
  newestReached_ = 0;
  ended_ = false;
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
    NoteReached();
  }
  if (result == 1) ended_ = true;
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

void StreamController::NoteReached() {
  const PictureRecord* current = session_->current();
  if (current == nullptr) return;
  const PictureRecord* fields[] = {current, current->topField.get(), current->bottomField.get()};
  for (const PictureRecord* r : fields) {
    if (r == nullptr || r->decodingNumber <= 0) continue;
    reached_[r->decodingNumber] = current->outputNumber;
    newestReached_ = std::max(newestReached_, r->decodingNumber);
  }
  while (reached_.size() > kReachedKept) reached_.erase(reached_.begin());
}

std::vector<StreamMessage> StreamController::TakeMessages() {
  // A picture is output before any picture decoded more than the buffer's size after it.
  const int reorder = std::max(session_ != nullptr ? session_->shownDpbSize() : 0, 0) + 1;
  std::vector<StreamMessage> taken;
  while (!messages_.empty()) {
    StreamMessage& message = messages_.front();
    if (message.decodingNumber > 0) {
      const auto found = reached_.find(message.decodingNumber);
      if (found != reached_.end())
        message.picture = found->second;
      else if (!ended_ && newestReached_ <= message.decodingNumber + reorder)
        break;  // its picture may still come
    }
    taken.push_back(std::move(message));
    messages_.pop_front();
  }
  return taken;
}

}  // namespace kelo
