/*
 * Runs the decoder over the stream on one thread and turns its callbacks into a growing list of
 * cuts that other threads wait on. BeforeUnit remembers a possible cut, OnNalEvent may add a
 * warm-up point to it, and UseOfPicture stores the cut or drops the candidate. A cut at an IDR
 * picture gets its output count later, from OnPictureOutput or at the latest from Finish. The cut
 * list and the ended and stopped flags are shared under mutex_.
 */
#include "engine/stretch_scan.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace kelo {

namespace {

// An SEI, SPS, PPS, delimiter or a unit of types 14 to 18 behind a picture's slices begins the
// next access unit.
bool BeginsAccessUnit(int nalUnitType) {
  return (nalUnitType >= 6 && nalUnitType <= 9) || (nalUnitType >= 14 && nalUnitType <= 18);
}

// Takes the highest number among the frame and its fields, skipping null ones: fields numbered 7
// and 8 give 8.
int DecodingNumberOf(const OutputFrame& frame) {
  int number = 0;
  for (const DecodedPicture* p : {frame.frame.get(), frame.topField.get(), frame.bottomField.get()})
    if (p != nullptr) number = std::max(number, p->decodingNumber);
  return number;
}

}  // namespace

// bytes_ tests the member outputBytes_, since the parameter has been moved from by then; this
// needs outputBytes_ declared before bytes_ in the class.
StretchScan::StretchScan(std::string path, int kind, int64_t minBytes, int64_t insideGopBytes,
                         OutputBytes outputBytes)
    : path_(std::move(path)),
      kind_(kind),
      minBytes_(minBytes),
      insideGopBytes_(insideGopBytes),
      outputBytes_(std::move(outputBytes)),
      decoder_(*this, *this),
      bytes_(outputBytes_ ? 0 : -1) {
  StretchCut start;
  start.outputCount = 0;
  start.outputBytes = bytes_;
  cuts_.push_back(std::move(start));
}

void StretchScan::Run() {
  int status = kEndOfStream;
  try {
    decoder_.Open(path_, kind_, nullptr);
    status = decoder_.ReadNextSlice();
  } catch (const StreamError& e) {
    // With code 500 the status stays kEndOfStream, so the loop is skipped and Finish still wakes
    // the waiting threads.
    if (e.code != 500) status = Recover();
  }
  while (status != kEndOfStream) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) break;
    }
    try {
      status = decoder_.DecodeNextPicture();
      if (status == kEndOfStream) decoder_.Flush();
    } catch (const StreamError&) {
      status = Recover();
    }
  }
  Finish();
}

int StretchScan::Recover() {
  for (;;) {
    try {
      const int status = decoder_.Resynchronise();
      if (status == kEndOfStream) decoder_.Flush();
      return status;
    } catch (const StreamError&) {
    }
  }
}

void StretchScan::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
}

void StretchScan::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (; firstUnresolved_ < cuts_.size(); ++firstUnresolved_) {
    if (cuts_[firstUnresolved_].outputCount >= 0) continue;  // a cut inside a GOP
    cuts_[firstUnresolved_].outputCount = outputs_;
    cuts_[firstUnresolved_].outputBytes = bytes_;
  }
  ended_ = true;
  changed_.notify_all();
}

std::optional<StretchCut> StretchScan::WaitForCut(int index) {
  std::unique_lock<std::mutex> lock(mutex_);
  const size_t i = static_cast<size_t>(index);
  changed_.wait(lock, [&] { return ended_ || (i < cuts_.size() && cuts_[i].outputCount >= 0); });
  if (i >= cuts_.size()) return std::nullopt;
  // The copy is made under the lock, because a push_back on the scanning thread may move the
  // vector's elements.
  return cuts_[i];
}

std::optional<StretchCut> StretchScan::WaitForCutOffset(int index) {
  std::unique_lock<std::mutex> lock(mutex_);
  const size_t i = static_cast<size_t>(index);
  changed_.wait(lock, [&] { return ended_ || i < cuts_.size(); });
  if (i >= cuts_.size()) return std::nullopt;
  StretchCut cut;
  cut.offset = cuts_[i].offset;
  cut.dropsPrior = cuts_[i].dropsPrior;
  cut.warmUp = cuts_[i].warmUp;
  return cut;
}

int StretchScan::cutCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(cuts_.size());
}

void StretchScan::BeforeUnit(int64_t unitStart, int nalUnitType) {
  // A candidate taken at an IDR slice that did not start a picture is no cut.
  if (candidate_ && candidate_->atSlice) candidate_.reset();
  // The first unit that qualifies keeps the candidate: with SPS, PPS and IDR slice in a row, the
  // offset stays at the SPS, so the stretch includes its parameter sets.
  if (candidate_ || (!BeginsAccessUnit(nalUnitType) && nalUnitType != 5)) return;
  if (unitStart - lastCut_ < minBytes_) return;
  // The unit finishes the picture being decoded before anything else of it is handled.
  candidate_ = Candidate{unitStart, decoder_.carry(), nalUnitType == 5, -1, -1, nullptr};
}

PictureUse StretchScan::UseOfPicture() {
  const SliceHeader& h = decoder_.sliceHeader();
  if (h.derived.IdrPicFlag) warmUpPoints_.clear();
  if (candidate_ && (h.derived.IdrPicFlag || candidate_->warmUp)) {
    StretchCut cut;
    cut.offset = candidate_->offset;
    cut.carry = std::move(candidate_->carry);
    if (h.derived.IdrPicFlag) {
      cut.dropsPrior = h.record.marking.no_output_of_prior_pics_flag != 0;
    } else {
      cut.outputCount = candidate_->outputs;
      cut.outputBytes = candidate_->outputBytes;
      cut.warmUp = std::move(candidate_->warmUp);
    }
    lastCut_ = cut.offset;
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken before push_back, the size is the index this cut will have.
    if (h.derived.IdrPicFlag) gopCut_ = static_cast<int>(cuts_.size());
    cut.gopCut = gopCut_;
    cuts_.push_back(std::move(cut));
    changed_.notify_all();
  }
  candidate_.reset();
  return PictureUse::kHeadersOnly;
}

// With minBytes_ 1000, insideGopBytes_ 4000 and the last cut at 0, a candidate at 3000 can become
// a cut at an IDR picture but not inside a GOP, while one at 4500 can do either. The counts are
// taken now, before later pictures add to them.
void StretchScan::OnNalEvent(const NalEvent& event) {
  // The picture before a candidate that begins its access unit is finished.
  if (event.nalUnitType != 0 || !candidate_ || candidate_->atSlice || insideGopBytes_ == 0 ||
      candidate_->offset - lastCut_ < insideGopBytes_)
    return;
  candidate_->warmUp = WarmUpPoint();
  candidate_->outputs = outputs_;
  candidate_->outputBytes = bytes_;
}

// With pictures 7 and 9 waiting for output and points at decoded counts 4, 7 and 8, the point at 7
// is returned. When nothing waits, firstWaiting stays INT_MAX and the newest point matches. A null
// result prevents a cut inside the GOP.
std::shared_ptr<const DecoderRestorePoint> StretchScan::WarmUpPoint() const {
  int firstWaiting = INT_MAX;
  const Dpb& dpb = decoder_.dpb();
  for (int i = 0; i < dpb.usedSize(); ++i) {
    const FrameBuffer& b = dpb.buffer(i);
    if (b.isOutput) continue;
    for (const DecodedPicture* p : {b.frame.get(), b.topField.get(), b.bottomField.get()})
      if (p != nullptr && p->decodingNumber > 0)
        firstWaiting = std::min(firstWaiting, p->decodingNumber);
  }
  for (auto it = warmUpPoints_.rbegin(); it != warmUpPoints_.rend(); ++it)
    if ((*it)->decodedCount() <= firstWaiting) return *it;
  return nullptr;
}

bool StretchScan::WantsRestorePoint(int) {
  return insideGopBytes_ > 0 && decoder_.sliceHeader().derived.sliceType != kSliceB;
}

void StretchScan::OnRestorePoint(std::shared_ptr<const DecoderRestorePoint> point) {
  // The scan goes on changing its pictures: the point keeps copies of their headers.
  warmUpPoints_.push_back(std::make_shared<const DecoderRestorePoint>(PlaceholderCopy(*point)));
  if (warmUpPoints_.size() > kWarmUpPoints) warmUpPoints_.pop_front();
}

void StretchScan::OnPictureOutput(const OutputFrame& frame) {
  // Every picture decoded before an IDR picture is output (or dropped) before it, so the
  // first picture output from a stretch tells how many came before the stretch.
  const int number = DecodingNumberOf(frame);
  const int64_t bytes = bytes_ >= 0 ? outputBytes_(*frame.frame) : -1;
  std::lock_guard<std::mutex> lock(mutex_);
  bool resolved = false;
  // A cut with a carry count of 30 stays open when picture 28 is output and is settled by picture
  // 31. outputs_ is raised after the loop, so that picture itself is not counted.
  for (; firstUnresolved_ < cuts_.size() && (cuts_[firstUnresolved_].outputCount >= 0 ||
                                             cuts_[firstUnresolved_].carry.decodedCount <= number);
       ++firstUnresolved_) {
    if (cuts_[firstUnresolved_].outputCount >= 0) continue;  // a cut inside a GOP
    cuts_[firstUnresolved_].outputCount = outputs_;
    cuts_[firstUnresolved_].outputBytes = bytes_;
    resolved = true;
  }
  ++outputs_;
  // One picture of unknown size makes the total -1 for the rest of the scan.
  bytes_ = bytes >= 0 ? bytes_ + bytes : -1;
  if (resolved) changed_.notify_all();
}

}  // namespace kelo
