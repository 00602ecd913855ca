// Damaged streams through the engine's stepping loop with seeks: every step ends within a
// bound, errors are recovered and the lost macroblocks concealed. Variants of a few fixtures
// are made here at fixed seeds; scripts/damage.py runs the same loop over many more files by
// listing them in KELO_DAMAGE_LIST (one path per line).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/session.h"
#include "records/picture_analysis.h"
#include "tests/support/temp_dir.h"

namespace kelo::test {
namespace {

constexpr int kMaxSteps = 300;
constexpr double kStepBoundSeconds = 10.0;  // Debug build with sanitizers, small pictures

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct SteppingResult {
  int pictures = 0;
  std::map<uint32_t, int> messages;  // per code as the error callback receives it
};

// Opens the stream and steps to its end, going back twice: to the first picture after the
// third step and to the picture before the current one after the seventh.
SteppingResult StepWithSeeks(const std::string& path) {
  SteppingResult result;
  AnalysisSession session;
  session.SetErrorCallback([&](uint32_t code, const std::string&) { ++result.messages[code]; });
  if (!session.Open(path, 0, "/dev/null")) return result;
  std::vector<PositionRecord> positions;
  for (int step = 0; step < kMaxSteps; ++step) {
    const auto start = std::chrono::steady_clock::now();
    const int status = session.NextPicture();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, kStepBoundSeconds) << path << " step " << step;
    if (status == 1) break;
    const PictureRecord* current = session.current();
    if (status != 0 || current == nullptr) continue;
    ++result.pictures;
    if (current->analysis) {
      positions.resize(std::max<size_t>(positions.size(), current->outputNumber + 1));
      positions[current->outputNumber] = current->analysis->position;
    }
    const int target = step == 2 ? 1 : step == 6 ? current->outputNumber - 1 : 0;
    if (target >= 1 && target < static_cast<int>(positions.size()))
      session.Seek(positions[target], target);
  }
  return result;
}

std::vector<uint8_t> Damage(std::vector<uint8_t> s, int kind, std::mt19937& rng) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  if (kind == 0) {  // bit flips
    for (int i = 0; i < 4; ++i) s[pick(s.size())] ^= static_cast<uint8_t>(1u << pick(8));
    return s;
  }
  if (kind == 1) {  // truncation
    s.resize(1 + pick(s.size() - 1));
    return s;
  }
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i);
  starts.push_back(s.size());
  std::vector<std::vector<uint8_t>> units;
  for (size_t k = 0; k + 1 < starts.size(); ++k)
    units.emplace_back(s.begin() + static_cast<ptrdiff_t>(starts[k]),
                       s.begin() + static_cast<ptrdiff_t>(starts[k + 1]));
  const size_t i = pick(units.size());
  if (kind == 2) {
    units.erase(units.begin() + static_cast<ptrdiff_t>(i));
  } else if (kind == 3) {
    units.insert(units.begin() + static_cast<ptrdiff_t>(i), units[i]);
  } else {
    std::swap(units[i], units[(i + 1) % units.size()]);
  }
  std::vector<uint8_t> out;
  for (const auto& u : units) out.insert(out.end(), u.begin(), u.end());
  return out;
}

class DamageVariants : public testing::TestWithParam<const char*> {};

TEST_P(DamageVariants, EveryVariantStepsToItsEnd) {
  const std::vector<uint8_t> stream = ReadFile(std::string(KELO_TEST_DATA) + "/" + GetParam());
  ASSERT_FALSE(stream.empty());
  std::mt19937 rng(20261218);
  // One file per test case: ctest runs the cases in parallel processes.
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string path = ProgramTempDir() + "/damage_variant_" + name + ".264";
  int pictures = 0;
  for (int n = 0; n < 25; ++n) {
    const std::vector<uint8_t> v = Damage(stream, n % 5, rng);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
    pictures += StepWithSeeks(path).pictures;
  }
  EXPECT_GT(pictures, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamageVariants,
                         testing::Values("concealment/static_slices4.264", "streams/p_slices.264",
                                         "streams/mbaff_tff.264", "streams/weightp.264",
                                         "streams/cabac_pcm.264",
                                         "streams/cabac_mbaff_fields.264"));

TEST(DamageStepping, UndamagedStreamHasNoMessages) {
  const SteppingResult r =
      StepWithSeeks(std::string(KELO_TEST_DATA) + "/concealment/static_slices4.264");
  // Pictures 1 2 3, back to 1: 1 2 3 4, back to 3: 3 4.
  EXPECT_EQ(r.pictures, 9);
  EXPECT_TRUE(r.messages.empty());
}

// Regression (found by fuzzing): an MBAFF picture finished before any of its slices started
// copied its pre-loop-filter view through slice parameters that did not exist yet.
TEST(DamageStepping, MbaffPictureWithoutAnyDecodedSlice) {
  const SteppingResult r =
      StepWithSeeks(std::string(KELO_TEST_DATA) + "/concealment/mbaff_picture_without_slice.264");
  EXPECT_FALSE(r.messages.empty());
}

// Regression (found by the damage script): an SPS whose level holds fewer frames than its
// max_num_ref_frames failed the buffer's set-up before the placeholder reference existed, and
// the next slices' lists named a null picture.
TEST(DamageStepping, SequenceRefusedByTheBufferCheck) {
  const SteppingResult r = StepWithSeeks(std::string(KELO_TEST_DATA) +
                                         "/concealment/level_too_small_for_references.264");
  EXPECT_EQ(r.messages.count(0xF0000000u | 1000), 1u);
}

// The files listed in KELO_DAMAGE_LIST (scripts/damage.py run --stepper).
TEST(DamageStepping, ListedFiles) {
  const char* list = std::getenv("KELO_DAMAGE_LIST");
  if (list == nullptr) GTEST_SKIP() << "no KELO_DAMAGE_LIST";
  std::ifstream in(list);
  for (std::string path; std::getline(in, path);) {
    if (path.empty()) continue;
    SCOPED_TRACE(path);
    StepWithSeeks(path);
  }
}

}  // namespace
}  // namespace kelo::test
