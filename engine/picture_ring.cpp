/*
 * Keeps output pictures in a circular buffer that runs from head_ up to, but not including, tail_.
 * Store turns an output frame and its fields into one entry, moving the analyses out of the
 * decoder's pictures and evicting old entries to stay within the limits. The mutex covers changes
 * to slots and counts because CountRebuilt may run on another thread. Find, first, last and Hold
 * take no lock and so belong on the thread that stores and evicts.
 */
#include "engine/picture_ring.h"

#include <algorithm>

#include "records/picture_bytes.h"

namespace kelo {

namespace {

// The record of one picture of an output frame; the decoder's picture loses its analysis.
std::unique_ptr<PictureRecord> TakeRecord(const std::shared_ptr<DecodedPicture>& picture,
                                          int outputNumber) {
  if (picture == nullptr) return nullptr;
  auto record = std::make_unique<PictureRecord>();
  // The move leaves the decoder's picture without analysis, so a picture output a second time gets
  // decoding number 0 here and counts as derived.
  record->analysis = std::move(picture->analysis);
  record->decodingNumber = record->analysis ? record->analysis->decodingNumber : 0;
  record->outputNumber = outputNumber;
  record->picture = picture;
  if (picture->sampleBytes() == 2) record->display = std::make_shared<DisplayPlanes>();
  return record;
}

// The samples of the frame (its fields are views of them) and the analysis of each part.
int64_t EntryBytes(const OutputFrame& frame) {
  int64_t bytes = PictureBytes(*frame.frame);
  for (const DecodedPicture* p : {frame.frame.get(), frame.topField.get(), frame.bottomField.get()})
    if (p != nullptr && p->analysis != nullptr) bytes += static_cast<int64_t>(p->analysis->bytes());
  return bytes;
}

}  // namespace

bool PictureRecord::HasDecodingNumber(int number) const {
  if (decodingNumber == number) return true;
  return (topField && topField->decodingNumber == number) ||
         (bottomField && bottomField->decodingNumber == number);
}

int PictureRecord::LatestDecodingNumber() const {
  return std::max({decodingNumber, topField ? topField->decodingNumber : 0,
                   bottomField ? bottomField->decodingNumber : 0});
}

bool PictureRecord::captured() const {
  // A decoded picture without analysis was output before, from a restore point whose buffer
  // still held it: its record went to the ring then.
  const bool own = analysis != nullptr ? analysis->captured : picture->decodingNumber == 0;
  return own && (!topField || topField->captured()) && (!bottomField || bottomField->captured());
}

PictureRecord& PictureRing::Store(const OutputFrame& frame, int outputNumber, int needed) {
  const int64_t mbs = frame.frame->picSizeInMbs;
  // Measured before TakeRecord, which moves away the analyses that EntryBytes counts.
  const int64_t bytes = EntryBytes(frame);
  std::lock_guard<std::mutex> lock(mutex_);
  // One slot stays free because head_ == tail_ means empty, so a full ring evicts whatever
  // `needed` says. Otherwise eviction stops once needed - 1 old entries remain, even over the
  // limits: with needed 4 it may go down to 3, and the new entry makes 4.
  while (size() == kSlots - 1 ||
         (size() >= needed && (macroblocks_ + mbs > kLimits.maxRingMbs ||
                               bytes_ + rebuiltBytes_ + bytes > byteBudget_))) {
    EvictOldest();
  }
  auto record = TakeRecord(frame.frame, outputNumber);
  record->bytes = bytes;
  record->topField = TakeRecord(frame.topField, outputNumber);
  record->bottomField = TakeRecord(frame.bottomField, outputNumber);
  if (record->derived()) {
    record->decodingNumber =
        std::max(record->topField ? record->topField->decodingNumber : 0,
                 record->bottomField ? record->bottomField->decodingNumber : 0);
  }
  PictureRecord& stored = *record;
  slots_[tail_] = std::move(record);
  tail_ = (tail_ + 1) & kMask;
  macroblocks_ += mbs;
  bytes_ += bytes;
  return stored;
}

const PictureRecord* PictureRing::first() const {
  return empty() ? nullptr : slots_[head_].get();
}

const PictureRecord* PictureRing::last() const {
  // The mask turns -1 into the last slot when tail_ has wrapped to 0.
  return empty() ? nullptr : slots_[(tail_ - 1) & kMask].get();
}

const PictureRecord* PictureRing::Find(int number, int orderMode) const {
  if (empty()) return nullptr;
  if (orderMode == 1) {
    for (int i = head_; i != tail_; i = (i + 1) & kMask)
      if (slots_[i]->HasDecodingNumber(number)) return slots_[i].get();
    return nullptr;
  }
  const int first = slots_[head_]->outputNumber;
  const int newest = last()->outputNumber;
  if (number < first || number > newest) return nullptr;
  // Relies on consecutive output numbers: with newest 20, number 18 lies at tail_ - 3.
  return slots_[(tail_ + number - newest - 1) & kMask].get();
}

std::shared_ptr<const PictureRecord> PictureRing::Hold(const PictureRecord* record) const {
  for (int i = head_; i != tail_; i = (i + 1) & kMask)
    if (slots_[i].get() == record) return slots_[i];
  return nullptr;
}

void PictureRing::Evict(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A negative count is never decremented, so the loop runs until the ring is empty.
  for (; !empty() && count != 0; count -= count > 0 ? 1 : 0) EvictOldest();
}

// Callers already hold mutex_, which is not recursive. The counts are taken off first because they
// are read from the slot that is then released; a record obtained through Hold outlives it.
void PictureRing::EvictOldest() {
  macroblocks_ -= slots_[head_]->picture->picSizeInMbs;
  bytes_ -= slots_[head_]->bytes;
  rebuiltBytes_ -= slots_[head_]->rebuiltBytes;
  slots_[head_].reset();
  head_ = (head_ + 1) & kMask;
}

void PictureRing::SetByteBudget(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  byteBudget_ = bytes;
}

int64_t PictureRing::byteBudget() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return byteBudget_;
}

int64_t PictureRing::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_ + rebuiltBytes_;
}

void PictureRing::CountRebuilt(const PictureRecord* shown, int64_t made) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int holder = -1;
  for (int i = head_; i != tail_ && holder < 0; i = (i + 1) & kMask) {
    const PictureRecord& r = *slots_[i];
    if (&r == shown || r.topField.get() == shown || r.bottomField.get() == shown) holder = i;
  }
  if (holder < 0) return;
  slots_[holder]->rebuiltBytes += made;
  rebuiltBytes_ += made;
  // Stops as soon as the total fits. The holder is skipped so that the planes just rebuilt
  // survive, which can leave the total above the budget.
  for (int i = head_; i != tail_ && bytes_ + rebuiltBytes_ > byteBudget_; i = (i + 1) & kMask) {
    PictureRecord& r = *slots_[i];
    if (i == holder || r.rebuiltBytes == 0) continue;
    for (const PictureRecord* part : {&r, r.topField.get(), r.bottomField.get()})
      if (part != nullptr && part->analysis != nullptr) part->analysis->DropRebuiltStages();
    rebuiltBytes_ -= r.rebuiltBytes;
    r.rebuiltBytes = 0;
  }
}

void PictureRing::EvictUncaptured() {
  // The count ends as the one-based position of the newest uncaptured entry: captured, uncaptured,
  // captured gives 2, so the two oldest go.
  int count = 0;
  for (int i = head_, n = 1; i != tail_; i = (i + 1) & kMask, ++n)
    if (!slots_[i]->captured()) count = n;
  Evict(count);
}

}  // namespace kelo
