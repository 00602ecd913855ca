#include "ui/qt/stream_controller.h"

#include <new>

#include "engine/accessors.h"

namespace kelo {

StreamController::StreamController(QObject* parent) : QObject(parent) {}

StreamController::~StreamController() {
  Close();
}

bool StreamController::Open(const std::string& path, int kind, const std::string& syntaxPath) {
  Close();
  session_ = std::make_unique<AnalysisSession>();
  session_->SetErrorCallback([this](uint32_t code, const std::string& text) {
    if (code == 0) return;
    StreamMessage message{code, text};
    if (const Decoder* decoder = session_->decoder()) {
      message.mbAddr = decoder->state().currentMbAddr;
      message.offset = decoder->state().position.entry[3];
    }
    messages_.push_back(std::move(message));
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
  resumeTable_.assign(kResumeBlock, PositionRecord{});
  resumeFilled_ = 0;
  resumeTableFull_ = false;
  streamBytes_ = std::fopen(path.c_str(), "rb");
  return true;
}

void StreamController::Close() {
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

int StreamController::Next() {
  if (session_ == nullptr) return -1;
  const int result = session_->NextPicture();
  if (result == 0) {
    const int number = currentNumber();
    if (number > resumeFilled_) StoreResumeRecord(number);
  }
  return result;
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
  session_->Seek(*record, target);
  return true;
}

std::vector<StreamMessage> StreamController::TakeMessages() {
  std::vector<StreamMessage> taken;
  taken.swap(messages_);
  const int picture = currentNumber();
  for (StreamMessage& message : taken) message.picture = picture;
  return taken;
}

}  // namespace kelo
