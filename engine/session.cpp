#include "engine/session.h"

#include <algorithm>
#include <new>

#include "base/limits.h"

namespace kelo {

void AnalysisSession::SetErrorCallback(ErrorCallback callback) {
  if (callback) errorCallback_ = std::move(callback);
}
void AnalysisSession::SetNalCallback(NalCallback callback) {
  if (callback) nalCallback_ = std::move(callback);
}
void AnalysisSession::SetHeaderCallback(HeaderCallback callback) {
  if (callback) headerCallback_ = std::move(callback);
}

int AnalysisSession::Open(const std::string& path, int kind, const char* syntaxPath) {
  return OpenWith([&] { return NalReader::Open(path, kind, *this); }, syntaxPath, nullptr);
}

int AnalysisSession::OpenBytes(std::span<const uint8_t> bytes, int kind, const char* syntaxPath) {
  return OpenWith([&] { return NalReader::OpenBytes(bytes, kind, *this); }, syntaxPath, nullptr);
}

int AnalysisSession::OpenStretch(const std::string& path, int kind, const char* syntaxPath,
                                 const StretchStart& stretch) {
  return OpenWith([&] { return NalReader::Open(path, kind, *this); }, syntaxPath, &stretch);
}

int AnalysisSession::OpenWith(const std::function<std::unique_ptr<NalReader>()>& openReader,
                              const char* syntaxPath, const StretchStart* stretch) {
  StopBackground();
  DecoderListener& listener = *this;
  Reporter& reporter = *this;
  decoder_ = std::make_unique<Decoder>(listener, reporter, limits_);
  status_ = 0;
  outOfMemory_ = false;
  outputPosition_ = stretch ? stretch->outputCount : 0;
  maxDecodedCount_ = 0;
  idrSets_.clear();
  restorePoints_.clear();
  restoreMbs_ = 0;
  firstHandedOn_ = stretch ? stretch->firstHandedOn : 0;
  handOnCourse_.reset();
  placeholderOutput_ = false;
  try {
    decoder_->Open(openReader(), &syntaxFile_);
    if (syntaxFile_.isOpen() || syntaxPath == nullptr) {
      syntaxFile_.Open(std::string());
    } else {
      syntaxFile_.Open(syntaxPath);
    }
    syntaxFile_.Line(0, "Before First Picture");
    if (stretch) decoder_->EndInputAt(stretch->end, stretch->atEnd);
    if (stretch && stretch->warmUp) {
      status_ = decoder_->Restore(PlaceholderCopy(*stretch->warmUp));
    } else {
      status_ = stretch && stretch->start > 0 ? decoder_->Resume(stretch->carry, stretch->start)
                                              : decoder_->ReadNextSlice();
    }
  } catch (const StreamError& e) {
    // An input that cannot be opened, or a value out of range before the first slice.
    if (e.code == kRangeCode) {
      Deliver(e);
      return 0;
    }
    // Any other error before the first slice: report it and read on from the next byte, as
    // a step would; every retry moves the input forward, so this ends.
    status_ = Recover(e);
  } catch (const std::bad_alloc&) {
    EndOutOfMemory();
    return 0;
  }
  flushed_ = false;
  syntaxFile_.Flush();
  return status_ != kEndOfStream ? 1 : 0;
}

int AnalysisSession::NextPicture() {
  if (worker_) return WaitForNextPicture();
  if (!decoder_ || outOfMemory_) return status_;
  int target = seekTarget_ != 0 ? seekTarget_ : outputPosition_ + 1;
  if (current_ != nullptr)
    target = (orderMode_ == 1 ? current_->decodingNumber : current_->outputNumber) + 1;
  for (;;) {
    try {
      const int result = SearchFor(target);
      syntaxFile_.Flush();
      if (result == kEndOfStream) SummariseMessages();
      return result;
    } catch (const StreamError& e) {
      status_ = Recover(e);
    } catch (const std::bad_alloc&) {
      return EndOutOfMemory();
    }
  }
}

int AnalysisSession::EndOutOfMemory() {
  // What the failed step held is unwound; the pictures in the ring stay readable, and the
  // stream ends here.
  outOfMemory_ = true;
  status_ = kEndOfStream;
  if (errorCallback_)
    PostMessage(StreamError{kLossCode, "Could not allocate memory\n"}.value(),
                "Could not allocate memory\n");
  return kEndOfStream;
}

int AnalysisSession::SearchFor(int target) {
  if (seekTarget_ != 0) FinishSeek();
  current_ = ring_.Find(target, orderMode_);
  if (current_ == nullptr) {
    if (status_ == kEndOfStream) {
      current_ = ring_.Find(target - 1, orderMode_);
      return kEndOfStream;
    }
    if (orderMode_ == 0 || decodedCount() < target || ring_.size() > PictureRing::kSlots / 2)
      EvictBehind(target);
    flushed_ = false;
    const PictureRecord* newestBefore = ring_.last();
    for (;;) {
      status_ = decoder_->DecodeNextPicture();
      maxDecodedCount_ = std::max(maxDecodedCount_, decodedCount());
      if (status_ == kEndOfStream) {
        decoder_->Flush();
        break;
      }
      if (ring_.empty()) flushed_ = false;
      // A flush outputs every picture decoded before it. The flush at the storing of an IDR
      // picture comes before that picture's own output, so when the IDR picture is the target
      // (and entries from before the flush are still in the ring) the step decodes on.
      if (DecodingShouldStop(target, newestBefore) ||
          (flushed_ && ring_.Find(target, orderMode_) != nullptr))
        break;
    }
    current_ = ring_.Find(target, orderMode_);
  }
  if (current_ == nullptr) {
    ring_.Evict(-1);
    return status_;
  }
  if (yuv_.isOpen()) yuv_.Write(*current_->picture);
  outputPosition_ = current_->outputNumber;
  return 0;
}

void AnalysisSession::EvictBehind(int target) {
  // By number, not by a count of entries: a decoding step may output several pictures at once,
  // and the ring must not grow by them from one miss to the next.
  const int oldestKept = target - keptBehind();
  for (const PictureRecord* first = ring_.first(); first != nullptr; first = ring_.first()) {
    const int number = orderMode_ == 0 ? first->outputNumber : first->LatestDecodingNumber();
    if (number >= oldestKept) break;
    ring_.Evict(1);
  }
}

void AnalysisSession::Seek(const PositionRecord& record, int target) {
  if (!decoder_ || current_ == nullptr) return;
  current_ = nullptr;
  if (worker_) {
    RequestSeek(record, target);
    return;
  }
  if (ring_.Find(target, 0) != nullptr) {
    outputPosition_ = target - 1;
    return;
  }
  seekTarget_ = target;
  seekRecord_ = record;
  seekCapturesAll_ = false;
  Restart(record);
}

void AnalysisSession::Restart(const PositionRecord& record) {
  // The random-access picture was numbered alike in output and decoding order (an IDR
  // picture follows the output of everything before it), so both counts restart there.
  const int base = static_cast<int>(record.seekBase());
  const RestoreEntry* restorePoint = RestorePointFor(record);
  try {
    if (restorePoint != nullptr) {
      ring_.Evict(-1);
      outputPosition_ = restorePoint->nextOutputNumber - 1;
      seekBase_ = restorePoint->seekBase;
      status_ = decoder_->Restore(*restorePoint->point);
      return;
    }
    status_ = decoder_->Seek(record.idrOffset(), base, SetsAt(record.idrOffset()));
  } catch (const StreamError& e) {
    status_ = Recover(e);
  }
  ring_.Evict(-1);
  outputPosition_ = base - 1;
  seekBase_ = base;
}

const AnalysisSession::RestoreEntry* AnalysisSession::RestorePointFor(
    const PositionRecord& record) const {
  // Capturing every picture on the way is the fallback for a stream whose output order strays
  // further than its buffer allows: it restarts at the IDR picture.
  if (seekCapturesAll_) return nullptr;
  // The pictures the point still has to output were decoded before it, so they leave the
  // buffer before the entries kept in front of the target.
  auto it = restorePoints_.lower_bound(seekTarget_ - SeekKeeps() - DpbSize());
  while (it != restorePoints_.begin()) {
    --it;
    const int64_t idr = it->second.point->state.position.idrOffset();
    if (idr == record.idrOffset()) return &it->second;
    if (idr < record.idrOffset()) break;
  }
  return nullptr;
}

bool AnalysisSession::WantsRestorePoint(int decodedCount) {
  if (restoreInterval_ == 0) return false;
  const auto near = restorePoints_.lower_bound(decodedCount - restoreInterval_ + 1);
  return near == restorePoints_.end() || near->first >= decodedCount + restoreInterval_;
}

void AnalysisSession::OnRestorePoint(std::shared_ptr<const DecoderRestorePoint> point) {
  const int at = point->decodedCount();
  const int64_t mbs = point->Macroblocks();
  const PictureRecord* last = ring_.last();
  RestoreEntry entry{std::move(point),
                     last != nullptr ? last->outputNumber + 1 : outputPosition_ + 1, seekBase_};
  if (!restorePoints_.emplace(at, std::move(entry)).second) return;
  restoreMbs_ += mbs;
  while (restoreMbs_ > kRestoreBudgetMbs && restorePoints_.size() > 1) {
    const auto first = restorePoints_.begin();
    const auto latest = std::prev(restorePoints_.end());
    const auto drop = at - first->first >= latest->first - at ? first : latest;
    restoreMbs_ -= drop->second.point->Macroblocks();
    restorePoints_.erase(drop);
  }
}

void AnalysisSession::FinishSeek() {
  for (;;) {
    // A step back is followed by another one more often than by a step forward: decoding
    // stops at the target, and the step forward after it decodes on as any missed step does.
    if (status_ == kEndOfStream || ring_.Find(seekTarget_, 0) != nullptr) break;
    status_ = decoder_->DecodeNextPicture();
    maxDecodedCount_ = std::max(maxDecodedCount_, decodedCount());
    if (status_ == kEndOfStream) decoder_->Flush();
  }
  const int target = seekTarget_;
  seekTarget_ = 0;
  const bool reached = ring_.Find(target, 0) != nullptr;
  ring_.EvictUncaptured();
  if (reached && ring_.Find(target, 0) == nullptr && !seekCapturesAll_) {
    // The target itself went without its record: decode the stretch again, capturing all.
    seekTarget_ = target;
    seekCapturesAll_ = true;
    Restart(seekRecord_);
    FinishSeek();
  }
}

PictureUse AnalysisSession::UseOfPicture() {
  // A picture leaves the buffer at most its size of pictures away from its place in decoding
  // order, so one decoded this far before the target is output before the entries kept. It is
  // passed over only where decoding has been before, so no message of it is missed.
  const bool passedOver = seekTarget_ != 0 && !seekCapturesAll_ &&
                          decodedCount() < seekTarget_ - SeekKeeps() - DpbSize() &&
                          decodedCount() < maxDecodedCount_;
  return passedOver ? PictureUse::kPassedOver : pictureUse_;
}

int AnalysisSession::OpenYuvOutput(const char* path) {
  if (path == nullptr) {
    yuv_.Close();
    return 1;
  }
  return yuv_.Open(path) ? 1 : 0;
}

bool AnalysisSession::DecodingShouldStop(int target, const PictureRecord* newestBefore) const {
  const PictureRecord* newest = ring_.last();
  if (newest == nullptr) return false;
  if (orderMode_ == 0) {
    return decodesAhead_ ? newest->outputNumber - target > DpbSize() + 1
                         : ring_.Find(target, 0) != nullptr;
  }
  // In decoding order the wanted picture may leave the buffer long after it was decoded:
  // stop as soon as it is out, or when an IDR picture output by this step closes everything
  // decoded before it, so a stream with few IDR pictures is not decoded to its end.
  return (newest != newestBefore && newest->picture->idrFlag) || ring_.Find(target, 1) != nullptr;
}

void AnalysisSession::OnPictureOutput(const OutputFrame& frame) {
  if (!HandsOn()) return;  // the stretch before outputs it
  for (const DecodedPicture* p : {frame.frame.get(), frame.topField.get(), frame.bottomField.get()})
    if (p != nullptr && p->contentsUnknown) placeholderOutput_ = true;
  if (placeholderOutput_) return;  // the stretch's results are not used
  outputPosition_ += 1;
  const PictureRecord* previous = ring_.last();
  const int number = previous != nullptr ? previous->outputNumber + 1 : outputPosition_;
  if (frame.frame->poc == 0) seekBase_ = outputPosition_;
  for (DecodedPicture* p : {frame.frame.get(), frame.topField.get(), frame.bottomField.get()})
    if (p != nullptr && p->analysis != nullptr) p->analysis->position.seekBase() = seekBase_;
  // A step looks for its target among the dpbSize + 3 newest entries, and one more decoding
  // step may output the whole buffer behind them.
  // The ring has what the budget leaves beside the decoder's buffer.
  ring_.SetByteBudget(limits_.memoryBudgetBytes - decoder_->bufferBytes());
  ring_.Store(frame, number, 2 * DpbSize() + 3);
  // On the way to a seek target only the entries a step would keep stay in the ring.
  while (seekTarget_ != 0 && !ring_.empty() &&
         ring_.first()->outputNumber < seekTarget_ - SeekKeeps())
    ring_.Evict(1);
}

int AnalysisSession::Recover(const StreamError& error) {
  StreamError pending = error;
  for (;;) {
    Deliver(pending);
    try {
      const int status = decoder_->Resynchronise();
      // The stream ended behind the error: the buffer is output as at any end of the stream,
      // or its last pictures would never reach the ring.
      if (status == kEndOfStream) decoder_->Flush();
      return status;
    } catch (const StreamError& e) {
      pending = e;
    }
  }
}

void AnalysisSession::Deliver(const StreamError& error) {
  errorText_ = error.text;
  if (errorCallback_ && Deliverable() &&
      (!messagesCounted_ || repeated_.Pass(error.value(), errorText_)))
    PostMessage(error.value(), errorText_);
}

void AnalysisSession::warning(int code, std::string_view text) {
  if (errorCallback_ && Deliverable() &&
      (!messagesCounted_ || repeated_.Pass(static_cast<uint32_t>(code), text)))
    PostMessage(static_cast<uint32_t>(code), std::string(text));
}

void AnalysisSession::SummariseMessages() {
  if (errorCallback_)
    repeated_.Summarise(
        [this](uint32_t code, const std::string& text) { PostMessage(code, text); });
}

void AnalysisSession::PostMessage(uint32_t code, std::string text) {
  MessagePlace place;
  if (decoder_ && decoder_->state().decodedCount > 0) {
    place.decodingNumber = decoder_->state().decodedCount;
    place.offset = decoder_->state().position.sliceOffset();
    place.mbAddr = decoder_->state().sliceDataMbAddr;
  }
  Post([this, code, text = std::move(text), place] {
    messagePlace_ = place;
    errorCallback_(code, text);
  });
}

void AnalysisSession::NoteIdrSets() {
  // The IDR slice has activated its sets, so the position names its picture's IDR unit.
  const int64_t offset = decoder_->state().position.idrOffset();
  const ParameterSets& sets = decoder_->parameterSets();
  if (!idrSets_.empty()) {
    // Decoding again after a restart, up to where it has been, meets the tables kept then.
    if (offset <= idrSets_.back().offset || sets.Holds(idrSets_.back().tables)) return;
    if (static_cast<int>(idrSets_.size()) >= limits_.maxSetSnapshots) idrSets_.pop_front();
  }
  idrSets_.push_back(IdrSets{offset, sets.tables()});
}

const ParameterSetTables* AnalysisSession::SetsAt(int64_t offset) const {
  const auto after =
      std::upper_bound(idrSets_.begin(), idrSets_.end(), offset,
                       [](int64_t value, const IdrSets& entry) { return value < entry.offset; });
  return after == idrSets_.begin() ? nullptr : &std::prev(after)->tables;
}

void AnalysisSession::OnNalEvent(const NalEvent& event) {
  if (event.nalUnitType == 5) NoteIdrSets();
  // The end of the picture before the first one the stretch hands on (the stretch before
  // hands on its event).
  if (event.nalUnitType == 0 && firstHandedOn_ > 0 && !handOnCourse_ &&
      decodedCount() == firstHandedOn_) {
    handOnCourse_ = decoder_->course();
    return;
  }
  if (nalCallback_ && HandsOn()) Post([this, event] { nalCallback_(event); });
}

void AnalysisSession::OnHeaderParsed(HeaderKind kind, int id) {
  if (headerCallback_) Post([this, kind, id] { headerCallback_(kind, id); });
}

void AnalysisSession::OnDirectMessage(int code, std::string_view text) {
  if (errorCallback_ && HandsOn()) PostMessage(static_cast<uint32_t>(code), std::string(text));
}

}  // namespace kelo
