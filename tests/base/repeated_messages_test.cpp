// Repeated messages: the first few of one code and text pass, the rest are counted and
// summarised once; distinct texts beyond the bound share one count per code.
#include "base/repeated_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelo {
namespace {

using Emitted = std::vector<std::pair<uint32_t, std::string>>;

Emitted Summary(RepeatedMessages& messages) {
  Emitted out;
  messages.Summarise([&](uint32_t code, const std::string& text) { out.emplace_back(code, text); });
  return out;
}

TEST(RepeatedMessages, FirstOnesPassTheRestAreCounted) {
  RepeatedMessages messages;
  int passed = 0;
  for (int i = 0; i < 1000; ++i) passed += messages.Pass(4, "Empty NALU skipped.\n");
  passed += messages.Pass(7, "Empty NALU skipped.");  // another code
  passed += messages.Pass(4, "Other.");
  EXPECT_EQ(passed, RepeatedMessages::kShown + 2);
  EXPECT_EQ(Summary(messages),
            (Emitted{{4, "\u2026 and 997 more like this: Empty NALU skipped."}}));
  EXPECT_TRUE(Summary(messages).empty());  // counted anew after a summary
  EXPECT_FALSE(messages.Pass(4, "Empty NALU skipped."));
  EXPECT_EQ(Summary(messages), (Emitted{{4, "\u2026 and 1 more like this: Empty NALU skipped."}}));
}

TEST(RepeatedMessages, DistinctTextsBeyondTheBoundShareACount) {
  RepeatedMessages messages;
  long long passed = 0;
  const size_t total = RepeatedMessages::kMaxDistinct + 5000;
  for (size_t i = 0; i < total; ++i)
    passed += messages.Pass(2, "NALU of " + std::to_string(i) + " bytes");
  EXPECT_EQ(passed,
            static_cast<long long>(RepeatedMessages::kMaxDistinct + RepeatedMessages::kShown));
  EXPECT_EQ(Summary(messages),
            (Emitted{{2, "\u2026 and 4997 more like this: messages of this code"}}));
}

}  // namespace
}  // namespace kelo
