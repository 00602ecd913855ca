/*
 * Turns the session's current picture into one timeline record and keeps such records in a vector
 * indexed by output number minus one. TimelineEntryOf makes the record, Record files it, and the
 * lookups, bit rates and exports read the vector. Numbers may arrive with gaps, so slots not yet
 * filled keep number 0, and the readers skip them or count them as zero bits.
 */
#include "ui/qt/timeline_data.h"

#include <algorithm>

#include "engine/accessors.h"
#include "ui/text/json_object.h"
#include "ui/text/stats_file.h"

namespace kelo {

namespace {

char TypeLetter(int sliceType) {
  switch (sliceType % 5) {
    case 0:
    case 3:
      return 'P';
    case 1:
      return 'B';
    default:
      return 'I';
  }
}

}  // namespace

TimelineEntry TimelineEntryOf(const AnalysisSession* session) {
  TimelineEntry entry;
  const PictureRecord* record = session != nullptr ? session->current() : nullptr;
  // With no picture the entry keeps number 0, which Record drops.
  if (record == nullptr || record->picture == nullptr) return entry;
  const DecodedPicture& picture = *record->picture;
  entry.number = record->outputNumber;
  entry.decodingNumber = record->decodingNumber;
  entry.poc = picture.poc;
  entry.type = TypeLetter(picture.sliceType);
  entry.idr = picture.idrFlag;
  entry.reference = picture.usedForReference || picture.idrFlag;
  const PictureStats stats = AnalyzedPictureStats(session, 0);
  entry.bits = stats.pictureBits;
  const int mbs = stats.intraCount + stats.pCount + stats.bCount;
  // Integer division drops the fraction: a sum of 2650 over 99 macroblocks gives 26. Without
  // counted macroblocks the picture's own QP is used, which avoids a division by zero.
  entry.qp = mbs > 0 ? stats.qpSum / mbs : picture.qp;
  // A frame of two fields: the type of its first field, a reference when either is.
  if (record->topField != nullptr && record->topField->picture != nullptr) {
    const DecodedPicture& top = *record->topField->picture;
    entry.type = TypeLetter(top.sliceType);
    entry.idr = entry.idr || top.idrFlag;
    entry.reference = entry.reference || top.usedForReference || top.idrFlag;
  }
  return entry;
}

void TimelineData::Record(const TimelineEntry& entry) {
  if (entry.number < 1 || entry.number > kMaxPictures) return;
  const size_t index = static_cast<size_t>(entry.number - 1);
  // Jumping ahead leaves empty slots: picture 5 after picture 2 resizes to 5 and leaves 3 and 4
  // with number 0.
  if (index >= entries_.size()) entries_.resize(index + 1);
  entries_[index] = entry;
}

// The pointer goes into the vector, so it must not be kept across a Record that grows it or a
// Clear.
const TimelineEntry* TimelineData::At(int number) const {
  if (number < 1 || number > size()) return nullptr;
  const TimelineEntry& entry = entries_[static_cast<size_t>(number - 1)];
  return entry.number != 0 ? &entry : nullptr;
}

int64_t TimelineData::maxBits() const {
  int64_t most = 0;
  for (const TimelineEntry& entry : entries_) most = std::max(most, entry.bits);
  return most;
}

// A search for 0 can match a combined frame that has no decoding number of its own.
int TimelineData::NumberOfDecoding(int decodingNumber) const {
  for (const TimelineEntry& entry : entries_)
    if (entry.number != 0 && entry.decodingNumber == decodingNumber) return entry.number;
  return 0;
}

BitRates TimelineData::Rates(int fps) const {
  BitRates rates;
  if (entries_.empty() || fps <= 0) return rates;
  int64_t total = 0, window = 0;
  int reached = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    total += entries_[i].bits;
    reached += entries_[i].number != 0;
    window += entries_[i].bits;
    // Once fps pictures are in, the one leaving the window is taken off. With fps 2 and bits 100,
    // 300, 200 the sums are 100, 400, 500, so the peak is 500 and the average 600 * 2 / 3 = 400.
    if (i >= static_cast<size_t>(fps)) window -= entries_[i - static_cast<size_t>(fps)].bits;
    rates.peak = std::max(rates.peak, static_cast<double>(window));
  }
  if (reached > 0) rates.average = static_cast<double>(total) * fps / reached;
  // Fewer pictures than one second: the peak is their rate scaled to a second.
  if (entries_.size() < static_cast<size_t>(fps)) rates.peak = rates.average;
  return rates;
}

std::string TimelineData::Csv() const {
  std::string out = "picture,decoding,poc,type,idr,reference,bits,qp\n";
  for (const TimelineEntry& e : entries_) {
    if (e.number == 0) continue;
    out += std::to_string(e.number) + ',' + std::to_string(e.decodingNumber) + ',' +
           std::to_string(e.poc) + ',' + e.type + ',' + (e.idr ? '1' : '0') + ',' +
           (e.reference ? '1' : '0') + ',' + std::to_string(e.bits) + ',' + std::to_string(e.qp) +
           '\n';
  }
  return out;
}

std::string TimelineData::Json() const {
  std::string out;
  for (const TimelineEntry& e : entries_) {
    if (e.number == 0) continue;
    JsonObject o(out);
    o.Int("picture", e.number);
    o.Int("decoding", e.decodingNumber);
    o.Int("poc", e.poc);
    o.String("type", std::string(1, e.type));
    o.Int("idr", e.idr);
    o.Int("reference", e.reference);
    o.Int("pictureBits", e.bits);
    o.Int("qp", e.qp);
    o.Close();
    out += '\n';
  }
  return out;
}

}  // namespace kelo
