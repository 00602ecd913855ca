// The sessions of a batch walk: as many as asked for while the memory budget holds that many
// of the stream's largest sequence (each with its buffer frames and three more), at least one.
#include "cli/walk_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/dpb.h"
#include "records/picture_bytes.h"
#include "tests/support/stream_writer.h"

namespace kelo {
namespace {

// An IDR picture of a sequence of widthMbs x heightMbs macroblocks (level 3: a buffer of
// MaxDpbMbs 8100 / its size frames, at most 16).
std::vector<uint8_t> Sequence(int widthMbs, int heightMbs) {
  test::StreamConfig config;
  config.widthMbs = widthMbs;
  config.heightMbs = heightMbs;
  test::StreamWriter w(config);
  w.WriteParameterSets();
  w.WriteIdrPicture({test::SlicePlan{}});
  return w.stream();
}

// What one session of a sequence of that size is counted with.
int64_t SessionBytes(int widthMbs, int heightMbs) {
  PictureFormat format;
  format.picWidthInMbs = widthMbs;
  format.frameHeightInMbs = heightMbs;
  const int frames = std::min(16, 8100 / (widthMbs * heightMbs));
  return (frames + 3) * FrameBytes(format);
}

int Workers(const std::vector<uint8_t>& stream, int kind, int jobs, int64_t budget) {
  Limits limits;
  limits.memoryBudgetBytes = budget;
  return cli::WorkersWithinBudget(test::SaveStream(stream, "walk_budget.264"), kind, jobs, limits);
}

TEST(WalkBudget, SessionsTheBudgetHoldsOfTheLargestSequence) {
  const std::vector<uint8_t> small = Sequence(4, 3);
  std::vector<uint8_t> both = small;
  const std::vector<uint8_t> large = Sequence(40, 30);
  both.insert(both.end(), large.begin(), large.end());
  const int64_t smallBytes = SessionBytes(4, 3);
  const int64_t largeBytes = SessionBytes(40, 30);
  ASSERT_LT(16 * smallBytes, 3 * largeBytes);
  const struct {
    const char* name;
    const std::vector<uint8_t>& stream;
    int kind, jobs;
    int64_t budget;
    int workers;
  } cases[] = {
      {"room for all", small, 0, 16, 16 * smallBytes, 16},
      {"room for fewer", small, 0, 16, 5 * smallBytes + 1, 5},
      {"the larger sequence decides", both, 0, 16, 3 * largeBytes, 3},
      {"one at the least", both, 0, 16, largeBytes - 1, 1},
      {"one asked for", both, 0, 1, 3 * largeBytes, 1},
      {"RTP is walked by one session", both, 1, 16, 3 * largeBytes, 16},
      {"no sequence", std::vector<uint8_t>(100, 0), 0, 8, 1, 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Workers(c.stream, c.kind, c.jobs, c.budget), c.workers) << c.name;
}

}  // namespace
}  // namespace kelo
