// Decoding ahead on a worker thread. The worker owns the decoder and everything a decoding step
// changes; the caller's thread owns the current picture. Two things are shared: the decoding
// state with the picture ring (under `decoding`, which the worker holds for one picture at a
// time and the caller's thread only tries to take), and the requests with the message queue
// (under `requests`, never held for longer than a few assignments).
#include "engine/background.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "base/limits.h"

namespace kelo {

struct AnalysisSession::Worker {
  std::thread thread;
  std::mutex decoding;
  std::mutex requests;
  std::condition_variable wake;      // the worker waits for requests
  std::condition_variable progress;  // WaitForNextPicture waits for the worker's steps
  // Under `requests`.
  bool stop = false;
  bool waiting = false;  // a step returned kStepPending since the last ready call
  bool seekPending = false;
  PositionRecord seekRecord;
  int seekTarget = 0;
  int wanted = 0;  // the number a step waits for, 0 none
  int shown = 0;   // the current picture's number (of the order mode), for the ring's budget
  std::deque<std::function<void()>> messages;
  ReadyCallback ready;
};

// Here, where the worker's type is complete.
AnalysisSession::AnalysisSession(const Limits& limits) : limits_(limits) {}
AnalysisSession::~AnalysisSession() {
  StopBackground();
}

void AnalysisSession::StartBackground(std::function<void()> ready) {
  if (!decoder_ || worker_) return;
  TakeShownState();
  worker_ = std::make_unique<Worker>();
  worker_->ready = std::move(ready);
  // Without a current picture, the next step's target is fixed now: the worker's outputs move
  // outputPosition_.
  if (current_ == nullptr && stepTarget_ == 0) stepTarget_ = outputPosition_ + 1;
  if (current_ != nullptr) {
    currentHold_ = ring_.Hold(current_);
    worker_->shown = orderMode_ == 1 ? current_->decodingNumber : current_->outputNumber;
  }
  worker_->thread = std::thread([this] { WorkerLoop(); });
}

void AnalysisSession::TakeShownState() {
  shown_ = std::make_unique<ShownState>(
      ShownState{decoder_->parameterSets(), decoder_->seiSummary(), DpbSize()});
}

const ParameterSets* AnalysisSession::shownParameterSets() const {
  if (!decoder_) return nullptr;
  return worker_ ? &shown_->sets : &decoder_->parameterSets();
}

const SeiSummary* AnalysisSession::shownSeiSummary() const {
  if (!decoder_) return nullptr;
  return worker_ ? &shown_->sei : &decoder_->seiSummary();
}

int AnalysisSession::shownDpbSize() const {
  return worker_ ? shown_->dpbSize : DpbSize();
}

void AnalysisSession::StopBackground() {
  if (!worker_) return;
  {
    std::lock_guard<std::mutex> lock(worker_->requests);
    worker_->stop = true;
  }
  worker_->wake.notify_all();
  worker_->thread.join();
  worker_.reset();
}

void AnalysisSession::Post(std::function<void()> call) {
  if (!worker_) {
    call();
    return;
  }
  std::lock_guard<std::mutex> lock(worker_->requests);
  worker_->messages.push_back(std::move(call));
}

int AnalysisSession::DeliverMessages() {
  if (!worker_) return 0;
  std::deque<std::function<void()>> calls;
  {
    std::lock_guard<std::mutex> lock(worker_->requests);
    calls.swap(worker_->messages);
  }
  for (const auto& call : calls) call();
  return static_cast<int>(calls.size());
}

void AnalysisSession::RequestSeek(const PositionRecord& record, int target) {
  stepTarget_ = target;
  {
    std::lock_guard<std::mutex> lock(worker_->requests);
    worker_->seekPending = true;
    worker_->seekRecord = record;
    worker_->seekTarget = target;
    worker_->wanted = 0;
    // The ring's budget follows the target from here on: what the seek decodes for it is not
    // evicted as lying behind the picture shown before.
    worker_->shown = target;
  }
  worker_->wake.notify_one();
}

int AnalysisSession::TryNextPicture() {
  if (!worker_) return NextPicture();
  Worker& w = *worker_;
  std::unique_lock<std::mutex> decoding(w.decoding, std::try_to_lock);
  std::unique_lock<std::mutex> requests(w.requests);
  if (!decoding.owns_lock() || w.seekPending) {
    w.waiting = true;
    return kStepPending;
  }
  int target = stepTarget_;
  if (current_ != nullptr)
    target = (orderMode_ == 1 ? current_->decodingNumber : current_->outputNumber) + 1;
  const PictureRecord* found = ring_.Find(target, orderMode_);
  if (found == nullptr && status_ != kEndOfStream) {
    w.wanted = target;
    w.waiting = true;
    requests.unlock();
    w.wake.notify_one();
    return kStepPending;
  }
  if (found == nullptr) {
    current_ = ring_.Find(target - 1, orderMode_);
    currentHold_ = ring_.Hold(current_);
    TakeShownState();
    return kEndOfStream;
  }
  current_ = found;
  currentHold_ = ring_.Hold(found);
  TakeShownState();
  stepTarget_ = 0;
  w.wanted = 0;
  w.shown = target;
  requests.unlock();
  if (yuv_.isOpen()) yuv_.Write(*current_->picture);
  outputPosition_ = current_->outputNumber;
  w.wake.notify_one();  // the ring's budget ahead moved
  return 0;
}

int AnalysisSession::WaitForNextPicture() {
  for (;;) {
    const int result = TryNextPicture();
    if (result != kStepPending) return result;
    std::unique_lock<std::mutex> lock(worker_->requests);
    worker_->progress.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void AnalysisSession::WorkerLoop() {
  Worker& w = *worker_;
  bool more = true;
  for (;;) {
    bool seek = false;
    PositionRecord record;
    int target = 0, wanted = 0, shown = 0;
    {
      std::unique_lock<std::mutex> lock(w.requests);
      w.wake.wait(lock, [&] { return w.stop || w.seekPending || more || w.wanted != 0; });
      if (w.stop) return;
      seek = w.seekPending;
      record = w.seekRecord;
      target = w.seekTarget;
      wanted = w.wanted;
      shown = w.shown;
    }
    {
      std::lock_guard<std::mutex> decoding(w.decoding);
      if (seek) SeekAhead(record, target);
      more = DecodeAhead(wanted, shown);
    }
    ReadyCallback ready;
    {
      std::lock_guard<std::mutex> lock(w.requests);
      if (seek) w.seekPending = false;
      // A step waiting for a picture the worker cannot decode (the stream ended) is answered.
      if (!more && w.wanted == wanted) w.wanted = 0;
      if (w.waiting || !w.messages.empty()) {
        w.waiting = false;
        ready = w.ready;
      }
    }
    w.progress.notify_all();
    if (ready) ready();
  }
}

void AnalysisSession::SeekAhead(const PositionRecord& record, int target) {
  if (ring_.Find(target, 0) != nullptr) return;
  seekTarget_ = target;
  seekRecord_ = record;
  seekCapturesAll_ = false;
  Restart(record);
  for (;;) {
    try {
      if (seekTarget_ != 0) FinishSeek();
      syntaxFile_.Flush();
      return;
    } catch (const StreamError& e) {
      status_ = Recover(e);
    } catch (const std::bad_alloc&) {
      seekTarget_ = 0;
      EndOutOfMemory();
      return;
    }
  }
}

bool AnalysisSession::DecodeAhead(int wanted, int shown) {
  if (status_ == kEndOfStream) return false;
  // The pictures a step back no longer finds in the ring make room for those ahead: a ring
  // filled by a seek behind the current picture must not keep the worker from decoding ahead.
  if (shown > 0) EvictBehind(shown);
  const PictureRecord* last = ring_.last();
  const bool needed = wanted != 0 && ring_.Find(wanted, orderMode_) == nullptr;
  // Ahead of the current picture: as far as a missed step in display order decodes, within
  // half the ring's macroblock bound and byte budget.
  const bool ahead = last == nullptr || (last->outputNumber - shown <= DpbSize() + 2 &&
                                         ring_.macroblocks() < kLimits.maxRingMbs / 2 &&
                                         ring_.bytes() < ring_.byteBudget() / 2);
  if (!needed && !ahead) return false;
  try {
    status_ = decoder_->DecodeNextPicture();
    maxDecodedCount_ = std::max(maxDecodedCount_, decodedCount());
    if (status_ == kEndOfStream) decoder_->Flush();
  } catch (const StreamError& e) {
    status_ = Recover(e);
  } catch (const std::bad_alloc&) {
    EndOutOfMemory();
  }
  syntaxFile_.Flush();
  // At the end, as a step without a worker does: the messages held back are summarised.
  if (status_ == kEndOfStream) SummariseMessages();
  return status_ != kEndOfStream;
}

void EngineStartBackground(AnalysisSession* session, ReadyCallback ready) {
  if (session != nullptr) session->StartBackground(std::move(ready));
}

int EngineTryNextPicture(AnalysisSession* session) {
  return session != nullptr ? session->TryNextPicture() : -1;
}

void EngineSeek(AnalysisSession* session, const PositionRecord& record, int target) {
  if (session != nullptr) session->Seek(record, target);
}

int EngineDeliverMessages(AnalysisSession* session) {
  return session != nullptr ? session->DeliverMessages() : 0;
}

}  // namespace kelo
