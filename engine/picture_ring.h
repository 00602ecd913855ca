// The most recent output pictures with their analysis records, in output order.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/limits.h"
#include "decoder/dpb.h"
#include "engine/display_planes.h"
#include "records/decoded_picture.h"
#include "records/picture_analysis.h"

namespace kelo {

// One picture as the analyser keeps it: the decoded samples and motion (shared with the
// decoder while it still refers to them; nobody changes them after output) and the analysis
// record, which the ring took over. Derived records (a field split from a frame, a frame
// combined from fields) have no analysis of their own.
struct PictureRecord {
  std::shared_ptr<const DecodedPicture> picture;
  std::shared_ptr<const PictureAnalysis> analysis;  // null when derived
  int outputNumber = 0;
  int decodingNumber = 0;  // of a combined frame: the later of its fields
  int64_t bytes = 0;       // of the entry with its fields, when it was stored
  // Of the stages rebuilt for the entry and its fields since, as the ring counts them.
  int64_t rebuiltBytes = 0;
  std::unique_ptr<PictureRecord> topField;
  std::unique_ptr<PictureRecord> bottomField;
  // The 8-bit copies for display of a picture of wider samples (null for 8-bit pictures).
  std::shared_ptr<const DisplayPlanes> display;

  bool derived() const { return analysis == nullptr; }
  // Whether the record and its fields keep their full analysis (false for pictures decoded
  // only on the way to another one, which never become current, and for pictures output again
  // after a restore point, whose analysis went to the ring the first time).
  bool captured() const;
  // Whether the record, or one of its fields, has the decoding number.
  bool HasDecodingNumber(int number) const;
  // The greatest decoding number of the record and its fields.
  int LatestDecodingNumber() const;
};

class PictureRing {
 public:
  static constexpr int kSlots = kLimits.ringSlots;
  static constexpr int kMask = kSlots - 1;
  static_assert((kSlots & kMask) == 0, "the ring's index arithmetic needs a power of two");

  // Takes over the analysis of an output frame and its fields and appends the record. The
  // ring keeps at most kSlots - 1 entries, and entries of at most kLimits.maxRingMbs
  // macroblocks and of at most the byte budget together (their samples, motion and analysis
  // records as they were when stored): storing evicts the oldest entries first until the new
  // one fits, but keeps the `needed` newest (the new one among them), which a step may still
  // look for. This bounds stepping in decoding order through long streams without IDR
  // pictures, and the memory of large pictures. Returns the stored record.
  PictureRecord& Store(const OutputFrame& frame, int outputNumber, int needed);
  // The bytes the entries may take together (no bound until set).
  void SetByteBudget(int64_t bytes);
  int64_t byteBudget() const;
  // Counts `made` bytes of stage planes just rebuilt for `shown` (an entry or a field of one;
  // nothing when the ring no longer holds it). Beyond the byte budget, the rebuilt stages of
  // the other entries are freed, oldest first; they are rebuilt when looked at again. May be
  // called by the thread that reads the current picture while another stores and evicts:
  // what it changes is counting and cached planes, which nothing else reads.
  void CountRebuilt(const PictureRecord* shown, int64_t made) const;

  // The entry with the output number (display order) or decoding number (decoding order).
  const PictureRecord* Find(int number, int orderMode) const;
  // The entry holding `record` (one of this ring's), shared: it stays alive after eviction
  // while the holder keeps it. Null when the ring does not hold it.
  std::shared_ptr<const PictureRecord> Hold(const PictureRecord* record) const;
  // Frees up to `count` entries from the oldest on; -1 frees all.
  void Evict(int count);
  // Frees the entries from the oldest up to the newest one that is not captured.
  void EvictUncaptured();

  int size() const { return (tail_ - head_) & kMask; }
  // Macroblocks of the frames of all entries.
  int64_t macroblocks() const { return macroblocks_; }
  // The entries' bytes as stored, and those of the stages rebuilt for them since.
  int64_t bytes() const;
  bool empty() const { return head_ == tail_; }
  // The oldest and the newest entry; null when empty.
  const PictureRecord* first() const;
  const PictureRecord* last() const;

 private:
  void EvictOldest();

  std::array<std::shared_ptr<PictureRecord>, kSlots> slots_;
  int head_ = 0;
  int tail_ = 0;
  int64_t macroblocks_ = 0;
  int64_t bytes_ = 0;
  int64_t byteBudget_ = INT64_MAX;
  // Guards the slots, the byte counts and the budget against CountRebuilt on another thread.
  mutable std::mutex mutex_;
  mutable int64_t rebuiltBytes_ = 0;
};

}  // namespace kelo
