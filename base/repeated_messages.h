// Counting repeated messages instead of passing every one: a stream of 10 million empty NAL
// units must not give 10 million lines or entries. The first kShown of one code and text pass;
// the rest are counted and summarised as one "… and N more like this" message.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kelo {

class RepeatedMessages {
 public:
  static constexpr int kShown = 3;
  // Distinct messages counted one by one; beyond it, messages are counted by code only.
  static constexpr size_t kMaxDistinct = 1024;

  // True when the message is to be passed on; false when it is only counted.
  bool Pass(uint32_t code, std::string_view text);
  // Calls `emit` once for every message held back since the last summary, with its code and
  // the text "… and N more like this: TEXT", and starts counting anew.
  void Summarise(const std::function<void(uint32_t, const std::string&)>& emit);

 private:
  struct Count {
    long long seen = 0;
    long long held = 0;
  };
  // code -> text -> count; the text "" counts the messages of the code beyond kMaxDistinct.
  std::map<uint32_t, std::map<std::string, Count, std::less<>>> counts_;
  size_t distinct_ = 0;
};

}  // namespace kelo
