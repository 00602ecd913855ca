/*
 * Keeps one count per code and text, which Pass raises and Summarise reports and clears.
 */
#include "base/repeated_messages.h"

namespace kelo {

namespace {

std::string_view WithoutLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool RepeatedMessages::Pass(uint32_t code, std::string_view text) {
  text = WithoutLineEnd(text);
  auto& texts = counts_[code];
  auto found = texts.find(text);
  if (found == texts.end()) {
    // Past the bound every further distinct text of the code shares one count.
    const bool room = distinct_ < kMaxDistinct;
    // Adds 1 only while there is room; the limit covers the texts of all codes together.
    distinct_ += room;
    found = texts.try_emplace(room ? std::string(text) : std::string()).first;
  }
  Count& count = found->second;
  // Of five equal messages three pass and two are held.
  if (++count.seen <= kShown) return true;
  ++count.held;
  return false;
}

void RepeatedMessages::Summarise(const std::function<void(uint32_t, const std::string&)>& emit) {
  for (auto& [code, texts] : counts_) {
    for (auto& [text, count] : texts) {
      if (count.held == 0) continue;
      const std::string like = text.empty() ? "messages of this code" : text;
      emit(code, "\u2026 and " + std::to_string(count.held) + " more like this: " + like);
      // seen keeps its value, so later repeats are held from the first one on.
      count.held = 0;
    }
  }
}

}  // namespace kelo
