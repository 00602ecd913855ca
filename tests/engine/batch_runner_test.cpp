// The parallel batch runner: a walk over stretches decoded at the same time hands on exactly
// what one session walking the whole stream gives (pictures, numbers, statistics, samples,
// messages, NAL events and their order), on streams with one IDR picture, many, joined streams
// whose parameter sets change, a stream that starts at a recovery point, open GOPs and damaged
// streams.
#include "engine/batch_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/accessors.h"
#include "engine/yuv_output.h"
#include "tests/support/temp_dir.h"
#include "ui/text/stats_file.h"

namespace kelo {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(KELO_TEST_DATA) + "/" + name);
}

// Deterministic damage: `count` bytes behind the first kilobyte replaced.
std::string Damaged(std::string bytes, uint32_t seed, int count) {
  uint32_t x = seed;
  for (int i = 0; i < count && bytes.size() > 1024; ++i) {
    x = x * 1664525u + 1013904223u;
    const size_t at = 1024 + (x >> 8) % (bytes.size() - 1024);
    bytes[at] = static_cast<char>(bytes[at] ^ (1 + (x & 0x7F)));
  }
  return bytes;
}

struct Input {
  const char* name;
  std::vector<const char*> parts;  // fixtures joined in this order
  uint32_t damageSeed = 0;         // nonzero: damaged
  bool splits = true;              // the stream has more than one stretch
  bool cutsInsideGops = true;      // it has frames of P or I slices behind an IDR picture
};

// What a walk hands on, in the order it arrives: every picture's numbers, statistics line and
// samples; every message; every NAL event. (The three go to different places: output, standard
// error and the NAL tree; how they interleave depends on how far decoding runs ahead.)
struct Transcript {
  std::string pictures;
  std::string messages;
  std::string nal;
  BatchReport report;
  bool opened = false;
};

// Every access unit begun with a delimiter: before the first slice of a picture (first_mb_in_slice
// 0) and before the parameter sets and SEI behind a picture's slices.
std::string Delimited(const std::string& bytes) {
  std::string out;
  bool behindSlice = false;
  size_t copied = 0;
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const int type = bytes[i + 3] & 0x1F;
    const bool slice = type == 1 || type == 2 || type == 5;
    const bool firstSlice = slice && i + 4 < bytes.size() && (bytes[i + 4] & 0x80) != 0;
    if (behindSlice && ((type >= 6 && type <= 8) || firstSlice)) {
      const size_t at = i > 0 && bytes[i - 1] == 0 ? i - 1 : i;
      out.append(bytes, copied, at - copied);
      out.append(std::string("\0\0\0\1\x09\xF0", 6));
      copied = at;
    }
    if (type != 9) behindSlice = behindSlice ? type != 6 && type != 7 && type != 8 : slice;
    if (type == 9) behindSlice = false;
    i += 2;
  }
  return out + bytes.substr(copied);
}

Transcript Walk(const std::string& path, int workers, PictureUse use = PictureUse::kShown,
                bool withSamples = true, bool withNal = true) {
  BatchOptions options;
  options.path = path;
  options.workers = workers;
  options.minStretchBytes = 1;      // every IDR picture begins a stretch
  options.memoryPerStretch = 4096;  // most of the results wait in the temporary file
  options.use = use;
  const StretchWalk walk = [withSamples](AnalysisSession& s, StretchOutput& out) {
    while (!out.cancelled()) {
      const int result = s.NextPicture();
      if (result == 1 || (result != 0 && s.status() == 1)) break;
      if (result != 0) continue;
      const PictureRecord& p = *s.current();
      std::string line = "picture " + std::to_string(p.outputNumber) + " decoded " +
                         std::to_string(p.decodingNumber) + " " +
                         AnalyzeLine(EngineGetCurrentNumber(&s), AnalyzedPictureStats(&s, 0));
      std::vector<uint8_t> samples;
      if (withSamples && !p.picture->nonExisting) AppendYuvPicture(*p.picture, samples);
      out.Write(line + std::string(samples.begin(), samples.end()));
    }
  };
  Transcript t;
  BatchOutput output;
  output.write = [&](std::string_view bytes) { t.pictures.append(bytes); };
  output.message = [&](uint32_t code, const std::string& text) {
    t.messages += std::to_string(code) + " " + text + "\n";
  };
  if (withNal)
    output.nal = [&](const NalEvent& e) {
      t.nal += "nal " + std::to_string(e.nalUnitType) + " " + std::to_string(e.length) + " " +
               std::to_string(e.endPosition) + " " + std::to_string(e.pictureNumber) + " " +
               std::to_string(e.newPicture) + "\n";
    };
  t.opened = RunBatch(options, walk, output, &t.report);
  return t;
}

// Where two transcripts part, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = i > 80 ? i - 80 : 0;
  return "at byte " + std::to_string(i) + ":\n  one session: " + a.substr(from, 160) +
         "\n  stretches:   " + b.substr(from, 160);
}

class BatchRunnerTest : public testing::TestWithParam<Input> {};

TEST_P(BatchRunnerTest, StretchesGiveWhatOneSessionGives) {
  const Input& input = GetParam();
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::string bytes;
  for (const char* part : input.parts) bytes += Fixture(part);
  ASSERT_FALSE(bytes.empty());
  if (input.damageSeed != 0) bytes = Damaged(bytes, input.damageSeed, 12);
  const std::string path = dir.path + "/stream.264";
  std::ofstream(path, std::ios::binary) << bytes;

  const Transcript one = Walk(path, 1);
  ASSERT_TRUE(one.opened);
  ASSERT_NE(one.pictures.find("picture 1 "), std::string::npos);
  if (input.damageSeed != 0) {
    EXPECT_FALSE(one.messages.empty());
  }
  // Without the stages a picture's samples, statistics and messages are the same.
  const Transcript light = Walk(path, 3, PictureUse::kSamples);
  EXPECT_TRUE(one.pictures == light.pictures) << FirstDifference(one.pictures, light.pictures);
  EXPECT_EQ(one.messages, light.messages);
  // Read for the macroblock records only, the statistics lines and messages are the same.
  const Transcript lines = Walk(path, 1, PictureUse::kShown, false);
  for (const int workers : {1, 4}) {
    const Transcript records = Walk(path, workers, PictureUse::kRecordsOnly, false);
    EXPECT_TRUE(lines.pictures == records.pictures)
        << workers << " workers, " << FirstDifference(lines.pictures, records.pictures);
    EXPECT_EQ(lines.messages, records.messages) << workers << " workers";
  }
  // With a delimiter at every access unit the statistics of the pictures are also cut inside
  // GOPs, every picture a stretch.
  const std::string delimitedPath = dir.path + "/delimited.264";
  std::ofstream(delimitedPath, std::ios::binary) << Delimited(bytes);
  const Transcript delimitedLines = Walk(delimitedPath, 1, PictureUse::kShown, false, false);
  for (const int workers : {2, 5}) {
    const Transcript records = Walk(delimitedPath, workers, PictureUse::kRecordsOnly, false, false);
    EXPECT_TRUE(delimitedLines.pictures == records.pictures)
        << workers << " workers, delimited, "
        << FirstDifference(delimitedLines.pictures, records.pictures);
    EXPECT_EQ(delimitedLines.messages, records.messages) << workers << " workers, delimited";
    if (input.damageSeed == 0) {
      EXPECT_FALSE(records.report.restarted) << workers << " workers, delimited";
      if (input.cutsInsideGops) {
        EXPECT_GT(records.report.insideGops, 0) << workers << " workers";
      }
    }
  }
  for (const int workers : {2, 5}) {
    const Transcript many = Walk(path, workers);
    EXPECT_TRUE(many.opened);
    EXPECT_TRUE(one.pictures == many.pictures)
        << workers << " workers, " << FirstDifference(one.pictures, many.pictures);
    EXPECT_EQ(one.messages, many.messages) << workers << " workers";
    EXPECT_TRUE(one.nal == many.nal)
        << workers << " workers, " << FirstDifference(one.nal, many.nal);
    if (input.splits && input.damageSeed == 0) {
      EXPECT_GT(many.report.stretches, 1) << workers << " workers";
      EXPECT_FALSE(many.report.restarted) << workers << " workers";
    }
  }
}

const Input kInputs[] = {
    {"intra_only", {"streams/intra_4x4.264"}, 0, true, false},
    {"two_gops", {"streams/p_multiref.264"}},
    {"single_idr", {"streams/cabac_b_pyramid.264"}, 0, false},
    {"open_gop_joined", {"streams/open_gop.264", "streams/open_gop.264"}},
    {"intra_refresh_joined",
     {"streams/cabac_intra_refresh.264", "streams/cabac_intra_refresh.264"}},
    {"joined_sets_change",
     {"streams/b_temporal.264", "streams/cabac_422.264", "streams/gray.264",
      "streams/mbaff_tff.264", "streams/p_multiref.264", "streams/cabac_mbaff_fields.264",
      "streams/yuv444.264", "streams/crop.264"}},
    {"damaged_joined_1",
     {"streams/p_multiref.264", "streams/cabac_422.264", "streams/p_multiref.264",
      "streams/intra_4x4.264"},
     11},
    {"damaged_joined_2",
     {"streams/b_temporal.264", "streams/intra_4x4.264", "streams/cabac_b_pyramid.264",
      "streams/intra_4x4.264", "streams/p_multiref.264"},
     23},
    {"damaged_joined_3",
     {"streams/cabac_mbaff_fields.264", "streams/intra_profile_444.264", "streams/gray.264",
      "streams/intra_profile_444.264"},
     37},
};

INSTANTIATE_TEST_SUITE_P(Streams, BatchRunnerTest, testing::ValuesIn(kInputs),
                         [](const testing::TestParamInfo<Input>& info) { return info.param.name; });

// Takes the state of a decoder reading the headers only at the start of the first frame of P
// or I slices from picture `from` on.
class WarmUpPointTaker final : public DecoderListener, public Reporter {
 public:
  explicit WarmUpPointTaker(int from) : from_(from), decoder_(*this, *this) {}
  std::shared_ptr<const DecoderRestorePoint> Take(const std::string& path) {
    decoder_.Open(path, 0, nullptr);
    for (int status = decoder_.ReadNextSlice(); status != kEndOfStream && !point_;)
      status = decoder_.DecodeNextPicture();
    return point_;
  }

 private:
  PictureUse UseOfPicture() override { return PictureUse::kHeadersOnly; }
  bool WantsRestorePoint(int decodedCount) override {
    return !point_ && decodedCount >= from_ && decoder_.sliceHeader().derived.sliceType != kSliceB;
  }
  void OnRestorePoint(std::shared_ptr<const DecoderRestorePoint> point) override {
    point_ = std::make_shared<const DecoderRestorePoint>(PlaceholderCopy(*point));
  }
  void warning(int, std::string_view) override {}

  int from_;
  Decoder decoder_;
  std::shared_ptr<const DecoderRestorePoint> point_;
};

TEST(BatchRunner, AStretchHandingOnPicturesDecodedBeforeItsWarmUpPointReadsPlaceholders) {
  // Behind the second frame of P slices, pictures decoded before it are still waiting for
  // output: a stretch handing on from the picture behind that point outputs them; one handing
  // on from five pictures later does not.
  const std::string path = std::string(KELO_TEST_DATA) + "/streams/cabac_b_pyramid.264";
  const std::shared_ptr<const DecoderRestorePoint> point = WarmUpPointTaker(3).Take(path);
  ASSERT_NE(point, nullptr);
  for (const int behind : {1, 6}) {
    StretchStart start;
    start.warmUp = point;
    start.firstHandedOn = point->decodedCount() + behind;
    AnalysisSession session;
    session.SetPictureUse(PictureUse::kRecordsOnly);
    session.SetForwardOnly();
    ASSERT_TRUE(session.OpenStretch(path, 0, "/dev/null", start));
    while (session.NextPicture() == 0) {
    }
    EXPECT_EQ(session.readPlaceholders(), behind == 1) << behind;
    ASSERT_NE(session.handOnCourse(), nullptr);
    EXPECT_EQ(session.handOnCourse()->carry.decodedCount, start.firstHandedOn);
  }
}

// An output file in memory that takes writes in order and at offsets, as a regular file does,
// and notes whether two writes at offsets covered the same byte.
class MemoryFile {
 public:
  void Write(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    Place(position_, bytes);
    position_ += bytes.size();
  }
  bool WriteAt(int64_t offset, std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t end = offset + std::ssize(bytes);
    if (failAt_ >= 0 && offset <= failAt_ && failAt_ < end) return false;
    for (const auto& [from, to] : placed_) overlapped_ = overlapped_ || (offset < to && from < end);
    placed_.emplace_back(offset, end);
    Place(static_cast<size_t>(offset), bytes);
    return true;
  }
  void ContinueAt(int64_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    position_ = static_cast<size_t>(offset);
    bytes_.resize(std::min(bytes_.size(), position_));
  }
  // Writes at offsets that cover `offset` fail.
  void FailAt(int64_t offset) { failAt_ = offset; }
  const std::string& bytes() const { return bytes_; }
  bool overlapped() const { return overlapped_; }

 private:
  void Place(size_t at, std::string_view bytes) {
    if (bytes_.size() < at + bytes.size()) bytes_.resize(at + bytes.size());
    bytes_.replace(at, bytes.size(), bytes);
  }
  std::mutex mutex_;
  std::string bytes_;
  size_t position_ = 0;
  int64_t failAt_ = -1;
  std::vector<std::pair<int64_t, int64_t>> placed_;
  bool overlapped_ = false;
};

// How the places of the stretches' pictures go wrong: the scan foresees a byte too many or too
// few for the seventh picture (the stretches behind it are placed wrongly), or a write fails.
enum class Fault { kNone, kOneByteMore, kOneByteLess, kWriteFails };

// Walks the samples of every picture into `file`, the stretches writing at their place; the
// workers share `cores`, each stretch's walk waiting `pause` first. Returns the count of
// threads that walked stretches.
size_t WalkPlaced(const std::string& path, int workers, int cores, Fault fault, MemoryFile& file,
                  BatchReport& report,
                  std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  BatchOptions options;
  options.path = path;
  options.workers = workers;
  options.cores = cores;
  options.minStretchBytes = 1;
  options.use = PictureUse::kSamples;
  int foreseen = 0;
  options.outputBytes = [&](const DecodedPicture& p) -> int64_t {
    const int64_t bytes = p.nonExisting ? 0 : YuvPictureBytes(p);
    if (++foreseen != 7) return bytes;
    return bytes + (fault == Fault::kOneByteMore ? 1 : fault == Fault::kOneByteLess ? -1 : 0);
  };
  if (fault == Fault::kWriteFails) file.FailAt(3 * 128 * 96);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  const StretchWalk walk = [&](AnalysisSession& s, StretchOutput& out) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(pause);
    while (!out.cancelled()) {
      const int result = s.NextPicture();
      if (result == 1 || (result != 0 && s.status() == 1)) break;
      if (result != 0 || s.current()->picture->nonExisting) continue;
      ForEachYuvSpan(*s.current()->picture, [&](const void* data, size_t bytes) {
        out.Write(std::string_view(static_cast<const char*>(data), bytes));
      });
    }
  };
  BatchOutput output;
  output.write = [&](std::string_view bytes) { file.Write(bytes); };
  output.writeAt = [&](int64_t offset, std::string_view bytes) {
    return file.WriteAt(offset, bytes);
  };
  output.continueAt = [&](int64_t offset) { file.ContinueAt(offset); };
  EXPECT_TRUE(RunBatch(options, walk, output, &report));
  return threads.size();
}

// Stretches write their pictures straight to their place in the output; where the scan
// foresaw a place wrongly, or a write there fails, the output is still that of one session.
TEST(BatchRunner, PicturesWrittenAtTheirPlace) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::string bytes;
  for (const char* part : {"streams/p_multiref.264", "streams/cabac_422.264", "streams/gray.264",
                           "streams/mbaff_tff.264", "streams/yuv444.264", "streams/p_multiref.264"})
    bytes += Fixture(part);
  const std::string path = dir.path + "/stream.264";
  std::ofstream(path, std::ios::binary) << bytes;
  MemoryFile oneFile;
  BatchReport oneReport;
  WalkPlaced(path, 1, 0, Fault::kNone, oneFile, oneReport);
  const std::string& one = oneFile.bytes();
  ASSERT_GT(one.size(), size_t{3 * 128 * 96});
  for (const Fault fault :
       {Fault::kNone, Fault::kOneByteMore, Fault::kOneByteLess, Fault::kWriteFails}) {
    SCOPED_TRACE(static_cast<int>(fault));
    MemoryFile file;
    BatchReport report;
    WalkPlaced(path, 4, 0, fault, file, report);
    EXPECT_TRUE(one == file.bytes()) << FirstDifference(one, file.bytes());
    // A stretch never writes where another stretch's bytes are foreseen.
    EXPECT_FALSE(file.overlapped());
    if (fault == Fault::kNone) {
      EXPECT_GT(report.placed, 2);
      EXPECT_EQ(report.placed, report.stretches);
      EXPECT_FALSE(report.restarted);
    } else {
      EXPECT_TRUE(report.restarted);
    }
  }
}

// Workers that fill the cores: once the scan has counted the stretches, more workers start
// where that spares a last round of fewer stretches than workers (the stream has 15; each
// stretch waits long enough for the scan to count them before the first round ends).
TEST(BatchRunner, MoreWorkersShareTheCoresForTheLastRound) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::string bytes;
  for (int i = 0; i < 3; ++i)
    for (const char* part : {"streams/p_multiref.264", "streams/intra_4x4.264"})
      bytes += Fixture(part);
  const std::string path = dir.path + "/stream.264";
  std::ofstream(path, std::ios::binary) << bytes;
  MemoryFile oneFile;
  BatchReport oneReport;
  WalkPlaced(path, 1, 0, Fault::kNone, oneFile, oneReport);
  for (const int workers : {2, 4}) {
    MemoryFile file;
    BatchReport report;
    const size_t threads = WalkPlaced(path, workers, workers, Fault::kNone, file, report,
                                      std::chrono::milliseconds(150));
    EXPECT_TRUE(oneFile.bytes() == file.bytes()) << FirstDifference(oneFile.bytes(), file.bytes());
    EXPECT_EQ(report.stretches, 15);
    EXPECT_GT(threads, static_cast<size_t>(workers)) << workers << " workers";
  }
}

// Memory running out on a worker (there every stretch is walked) ends the run on the calling
// thread with the same failure, which the command reports, instead of ending the process.
TEST(BatchRunner, MemoryRunningOutOnAWorkerEndsTheRunWithIt) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string path = dir.path + "/stream.264";
  std::ofstream(path, std::ios::binary)
      << Fixture("streams/p_multiref.264") + Fixture("streams/intra_4x4.264");
  BatchOptions options;
  options.path = path;
  options.workers = 3;
  options.minStretchBytes = 1;
  const StretchWalk walk = [](AnalysisSession& s, StretchOutput&) {
    if (s.NextPicture() == 0) throw std::bad_alloc();
  };
  EXPECT_THROW(RunBatch(options, walk, BatchOutput()), std::bad_alloc);
}

TEST(BatchRunner, AnInputThatCannotBeOpenedReportsItOnce) {
  std::vector<std::string> messages;
  BatchOptions options;
  options.path = "/nonexistent/stream.264";
  options.workers = 3;
  BatchOutput output;
  output.message = [&](uint32_t, const std::string& text) { messages.push_back(text); };
  EXPECT_FALSE(RunBatch(
      options, [](AnalysisSession&, StretchOutput&) {}, output));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("/nonexistent/stream.264"), std::string::npos);
}

}  // namespace
}  // namespace kelo
