#include "engine/batch_runner.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/repeated_messages.h"
#include "base/temp_dir.h"
#include "engine/stretch_scan.h"

namespace kelo {

namespace {

constexpr int64_t kLongestMinimum = int64_t{256} << 10;
constexpr size_t kReplayChunk = size_t{1} << 20;

// Results handed straight on (the calling thread's own walk).
class DirectOutput final : public StretchOutput {
 public:
  explicit DirectOutput(const BatchOutput& to) : to_(to) {}
  void Write(std::string_view bytes) override {
    if (to_.write) to_.write(bytes);
  }
  void Message(uint32_t code, const std::string& text) override {
    if (to_.message) to_.message(code, text);
  }
  void Nal(const NalEvent& event) override {
    if (to_.nal) to_.nal(event);
  }
  void Hand(std::function<void()> receive) override { receive(); }
  bool cancelled() const override { return false; }
  bool endsStream() const override { return true; }
  void EndWalk() override { walkEnded_ = true; }
  bool walkEnded() const override { return walkEnded_; }

 private:
  const BatchOutput& to_;
  bool walkEnded_ = false;
};

// Results kept until the stretch's turn: in memory up to a limit, then in a temporary file
// (removed from the directory at once, so it goes with the process). The bytes of a stretch
// with a place in the output go there at once.
class BufferedOutput final : public StretchOutput {
 public:
  BufferedOutput(size_t memoryLimit, const std::atomic<bool>& cancel, bool endsStream,
                 std::optional<PositionalWriter> placed)
      : memoryLimit_(memoryLimit),
        cancel_(cancel),
        endsStream_(endsStream),
        placed_(std::move(placed)) {}
  ~BufferedOutput() override {
    if (spill_ != nullptr) std::fclose(spill_);
  }
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;

  void Write(std::string_view bytes) override {
    if (placed_) {
      placed_->Write(bytes);
      return;
    }
    entries_.push_back(Entry{Kind::kBytes, 0, bytes.size(), {}});
    Store(bytes);
  }
  void Message(uint32_t code, const std::string& text) override {
    entries_.push_back(Entry{Kind::kMessage, code, text.size(), {}});
    Store(text);
  }
  void Nal(const NalEvent& event) override { entries_.push_back(Entry{Kind::kNal, 0, 0, event}); }
  void Hand(std::function<void()> receive) override {
    entries_.push_back(Entry{Kind::kHanded, 0, handed_.size(), {}});
    handed_.push_back(std::move(receive));
  }
  bool cancelled() const override { return cancel_.load(std::memory_order_relaxed); }
  bool endsStream() const override { return endsStream_; }
  void EndWalk() override { walkEnded_ = true; }
  bool walkEnded() const override { return walkEnded_; }

  // The writer of a stretch with a place in the output; null when its bytes wait.
  PositionalWriter* placed() { return placed_ ? &*placed_ : nullptr; }

  // Hands everything on in the order it arose; returns the count of bytes.
  int64_t Replay(const BatchOutput& to) {
    int64_t written = 0;
    memoryAt_ = 0;
    if (spill_ != nullptr) std::rewind(spill_);
    for (const Entry& e : entries_) {
      if (e.kind == Kind::kNal) {
        if (to.nal) to.nal(e.nal);
      } else if (e.kind == Kind::kHanded) {
        handed_[e.size]();
      } else if (e.kind == Kind::kMessage) {
        const std::string text = Take(e.size);
        if (to.message) to.message(e.code, text);
      } else {
        for (size_t left = e.size; left > 0;) {
          const size_t n = std::min(left, kReplayChunk);
          const std::string bytes = Take(n);
          if (to.write) to.write(bytes);
          left -= n;
        }
        written += static_cast<int64_t>(e.size);
      }
    }
    return written;
  }

 private:
  enum class Kind : uint8_t { kBytes, kMessage, kNal, kHanded };
  struct Entry {
    Kind kind;
    uint32_t code;
    size_t size;  // of the bytes or the message; the index in handed_ of a handed result
    NalEvent nal;
  };

  void Store(std::string_view bytes) {
    if (spill_ == nullptr && memory_.size() + bytes.size() > memoryLimit_) OpenSpill();
    if (spill_ == nullptr) {
      memory_.append(bytes);
    } else {
      std::fwrite(bytes.data(), 1, bytes.size(), spill_);
    }
  }
  // The next `n` bytes stored (an entry lies wholly in memory or wholly in the file).
  std::string Take(size_t n) {
    if (memoryAt_ < memory_.size()) {
      std::string bytes = memory_.substr(memoryAt_, n);
      memoryAt_ += n;
      return bytes;
    }
    std::string bytes(n, '\0');
    if (spill_ != nullptr) bytes.resize(std::fread(bytes.data(), 1, n, spill_));
    bytes.resize(n, '\0');  // a failed read keeps the sizes
    return bytes;
  }

  void OpenSpill() {
    const std::string& dir = PrivateTempDir();
    if (dir.empty()) return;
    std::string name = dir + "/stretch-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return;
    ::unlink(name.c_str());
    spill_ = ::fdopen(fd, "w+b");
    if (spill_ == nullptr) ::close(fd);
  }

  size_t memoryLimit_;
  const std::atomic<bool>& cancel_;
  bool endsStream_;
  bool walkEnded_ = false;
  std::vector<Entry> entries_;
  std::vector<std::function<void()>> handed_;
  std::string memory_;
  size_t memoryAt_ = 0;
  std::FILE* spill_ = nullptr;
  std::optional<PositionalWriter> placed_;
};

// The state a session ended its stretch with.
struct StretchEnd {
  DecoderCarry carry;
  DecoderCourse course;
  int outputCount = 0;
  bool clean = true;
  bool concealed = false;  // a picture decoded for its records only needed concealment
  // A stretch inside a GOP: the course its first picture handed on began with, and whether
  // it read a placeholder's contents.
  std::optional<DecoderCourse> handOn;
  bool readPlaceholders = false;
};

// What a walk whose results are handed on as they arise decodes for: a picture decoded for its
// records only cannot be decoded again once its results are out.
PictureUse StreamingUse(PictureUse use) {
  return use == PictureUse::kRecordsOnly ? PictureUse::kSamples : use;
}

// Opens a session on a stretch (the whole stream when `start` is null), walks it and notes
// how it ended. False when the stream could not be opened.
bool WalkStretch(const BatchOptions& options, PictureUse use, const StretchWalk& walk, bool withNal,
                 const StretchStart* start, int index, StretchOutput& out, StretchEnd& end) {
  AnalysisSession session;
  session.SetErrorCallback(
      [&out](uint32_t code, const std::string& text) { out.Message(code, text); });
  if (withNal) session.SetNalCallback([&out](const NalEvent& e) { out.Nal(e); });
  session.SetPictureUse(use);
  session.SetContainerPositions(options.positions);
  session.SetMessagesCounted(false);  // RunBatch counts them in stream order
  // A walk goes forward only: the ring keeps nothing behind the picture it reads.
  session.SetForwardOnly();
  const std::string syntaxPath = options.syntaxDir.empty()
                                     ? std::string("/dev/null")
                                     : options.syntaxDir + "/sei-" + std::to_string(index) + ".txt";
  const int opened =
      start ? session.OpenStretch(options.path, options.kind, syntaxPath.c_str(), *start)
            : session.Open(options.path, options.kind, syntaxPath.c_str());
  if (!opened) return false;
  walk(session, out);
  end.carry = session.decoder()->carry();
  end.course = session.decoder()->course();
  if (const DecoderCourse* handOn = session.handOnCourse()) end.handOn = *handOn;
  end.readPlaceholders = session.readPlaceholders();
  end.outputCount = session.outputPosition();
  end.clean = session.decoder()->endWasClean();
  end.concealed = session.decoder()->concealedPictures() > 0;
  return true;
}

class Runner {
 public:
  Runner(const BatchOptions& options, const StretchWalk& walk, const BatchOutput& output,
         BatchReport& report)
      : options_(options),
        walk_(walk),
        output_(output),
        report_(report),
        scan_(options.path, options.kind, MinimumStretch(options),
              CutsInsideGops(options, output) ? MinimumInsideGop(options) : 0,
              output.writeAt ? options.outputBytes : nullptr) {}

  bool Run() {
    const int cores = options_.cores > 0 ? options_.cores : UsableCores();
    const int most = options_.workers >= cores
                         ? options_.workers + std::max(2, options_.workers / 4)
                         : options_.workers;
    std::thread scanner;
    try {
      scanner = std::thread([this, most] {
        Guarded([&] {
          scan_.Run();
          ShareCores(most);
        });
      });
    } catch (const std::system_error&) {
      throw std::bad_alloc();  // no thread to be had: the system ran out of memory for one
    }
    // As many workers as the system gives, at least one.
    for (int i = 0; i < most; ++i) {
      try {
        workers_.emplace_back([this, i] { Guarded([&] { Work(i); }); });
      } catch (const std::system_error&) {
        break;
      }
    }
    const auto finish = [&] {
      StopWorkers();
      scanner.join();
    };
    bool opened = false;
    try {
      if (workers_.empty()) throw std::bad_alloc();
      opened = Commit();
    } catch (...) {
      finish();  // a receiver's exception (a failed write) or a thread's ends the run
      throw;
    }
    finish();
    if (movedAway_) output_.continueAt(position_);
    return opened;
  }

 private:
  struct Result {
    StretchStart start;
    // Inside a GOP: the same stretch decoded in full, from the start of its GOP.
    StretchStart fullStart;
    std::unique_ptr<BufferedOutput> out;
    bool opened = true;
    StretchEnd end;
    bool endsStream = false;
  };

  static int64_t MinimumStretch(const BatchOptions& options) {
    if (options.minStretchBytes > 0) return options.minStretchBytes;
    struct stat st {};
    const int64_t size = ::stat(options.path.c_str(), &st) == 0 ? st.st_size : 0;
    return std::min(kLongestMinimum, size / (4 * std::max(options.workers, 1)));
  }

  // A stretch inside a GOP decodes a few pictures before its own again; the statistics of a
  // walk read its pictures' records only, and nothing else of what was decoded before.
  static bool CutsInsideGops(const BatchOptions& options, const BatchOutput& output) {
    return options.use == PictureUse::kRecordsOnly && !output.nal && options.syntaxDir.empty();
  }
  // Cuts inside GOPs make four stretches for each worker (the warm-up is then a small part).
  static int64_t MinimumInsideGop(const BatchOptions& options) {
    if (options.minStretchBytes > 0) return options.minStretchBytes;
    struct stat st {};
    const int64_t size = ::stat(options.path.c_str(), &st) == 0 ? st.st_size : 0;
    return std::max(kLongestMinimum, size / (4 * std::max(options.workers, 1)));
  }

  // The stretch of `cut` decoded in full: from the cut its GOP began with, handing on from the
  // cut's first picture.
  StretchStart FullStart(const StretchCut& cut, const StretchStart& start) {
    StretchStart full = start;
    full.warmUp = nullptr;
    full.firstHandedOn = cut.carry.decodedCount;
    full.start = 0;
    if (cut.gopCut > 0) {
      const std::optional<StretchCut> gop = scan_.WaitForCut(cut.gopCut);
      full.carry = gop->carry;
      full.start = gop->offset;
    }
    return full;
  }

  // Once the stretches are counted: the count of workers, up to `most`, that spares a last
  // round of fewer stretches than workers (with stretches of equal length, every round then
  // has at least as many stretches as there are cores to share).
  void ShareCores(int most) {
    const int stretches = scan_.cutCount();
    std::lock_guard<std::mutex> lock(mutex_);
    for (int n = options_.workers; n <= most; ++n) {
      if (stretches % n == 0 || stretches % n >= options_.workers) {
        working_ = n;
        break;
      }
    }
    changed_.notify_all();
  }

  // Worker `number` takes stretches while it is one of the working ones.
  void Work(int number) {
    for (;;) {
      int index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
          return abandoned_ || noMoreStretches_ ||
                 (number < working_ && next_ < committed_ + working_ + 1);
        });
        if (abandoned_ || noMoreStretches_) return;
        index = next_++;
      }
      auto result = std::make_unique<Result>();
      const std::optional<StretchCut> cut = scan_.WaitForCut(index);
      if (!cut) {
        std::lock_guard<std::mutex> lock(mutex_);
        noMoreStretches_ = true;
        stretchCount_ = std::min(stretchCount_, index);
        changed_.notify_all();
        return;
      }
      const std::optional<StretchCut> next = scan_.WaitForCutOffset(index + 1);
      result->start.carry = cut->carry;
      result->start.start = cut->offset;
      result->start.outputCount = cut->outputCount;
      result->start.end = next ? next->offset : -1;
      result->start.atEnd = !next              ? InputEnd::kFlush
                            : next->warmUp     ? InputEnd::kKeep
                            : next->dropsPrior ? InputEnd::kDrop
                                               : InputEnd::kFlush;
      if (cut->warmUp) {
        result->start.warmUp = cut->warmUp;
        result->start.firstHandedOn = cut->carry.decodedCount;
        result->fullStart = FullStart(*cut, result->start);
      }
      result->endsStream = !next;
      const auto walkWith = [&](PictureUse use, const StretchStart& start) {
        std::optional<PositionalWriter> placed;
        if (cut->outputBytes >= 0) {
          placed.emplace(output_.writeAt, cut->outputBytes,
                         [this, index, last = !next]() -> int64_t {
                           if (last) return PositionalWriter::kNoEnd;
                           const std::optional<StretchCut> end = scan_.WaitForCut(index + 1);
                           return end ? end->outputBytes : -1;
                         });
        }
        result->out = std::make_unique<BufferedOutput>(options_.memoryPerStretch, cancel_,
                                                       result->endsStream, std::move(placed));
        result->opened = WalkStretch(options_, use, walk_, static_cast<bool>(output_.nal), &start,
                                     index, *result->out, result->end);
        if (result->out->placed()) result->out->placed()->Flush();
      };
      walkWith(options_.use, result->start);
      // Concealment makes samples and records from the pictures around: decode it all (a
      // stretch inside a GOP from the GOP's start).
      if (result->end.concealed)
        walkWith(PictureUse::kSamples, cut->warmUp ? result->fullStart : result->start);
      std::lock_guard<std::mutex> lock(mutex_);
      results_[index] = std::move(result);
      changed_.notify_all();
    }
  }

  // Runs a thread's work; what it throws (memory ran out) ends the run on the calling thread.
  void Guarded(const std::function<void()>& work) {
    try {
      work();
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      Abandon();
    }
  }

  // The stretch `index`, once walked; null when there is none. Throws what a worker or the scan
  // threw.
  std::unique_ptr<Result> WaitForResult(int index) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock,
                  [&] { return failure_ || results_.count(index) != 0 || index >= stretchCount_; });
    if (failure_) std::rethrow_exception(failure_);
    if (results_.count(index) == 0) return nullptr;
    std::unique_ptr<Result> r = std::move(results_[index]);
    results_.erase(index);
    return r;
  }

  // Hands the stretches on in order; returns false when the stream could not be opened.
  bool Commit() {
    std::optional<StretchEnd> previous;
    for (int index = 0;; ++index) {
      std::unique_ptr<Result> r = WaitForResult(index);
      if (!r) return true;
      const bool insideGop = r->start.firstHandedOn > 0;
      // A stretch inside a GOP began its own pictures in the state the stretch before ended
      // with, and read no placeholder.
      const bool startsRight =
          !previous || (previous->clean && previous->outputCount == r->start.outputCount &&
                        SameCarry(previous->carry, r->start.carry) &&
                        (!insideGop || (r->end.handOn && !r->end.readPlaceholders &&
                                        SameCourse(previous->course, *r->end.handOn))));
      if (!startsRight) {
        // The stretch before ended otherwise than the scan foresaw, or this one could not be
        // decoded from its warm-up point: go on from the end of the stretch before (inside a
        // GOP, decoding from the GOP's start).
        StretchStart rest = insideGop ? r->fullStart : r->start;
        if (!insideGop) rest.carry = previous->carry;
        rest.firstHandedOn = insideGop ? previous->carry.decodedCount : 0;
        rest.outputCount = previous->outputCount;
        WalkRest(rest, index);
        return true;
      }
      if (!r->opened || (!r->endsStream && !r->end.clean)) {
        // The stretch found no slice before its end, or its end raised an error that the
        // whole stream would have met elsewhere: walk the stream again from this stretch's
        // start, to its end.
        return WalkRest(insideGop ? r->fullStart : r->start, index) || index > 0;
      }
      PositionalWriter* placed = r->out->placed();
      if (placed && (placed->start() != position_ || !placed->matched())) {
        // The stretch's bytes did not begin or end where the scan foresaw, or writing them
        // failed: the rest of the stream is written in order.
        WalkRest(insideGop ? r->fullStart : r->start, index);
        return true;
      }
      if (placed) {
        r->out->Replay(output_);
        position_ = placed->end();
        movedAway_ = true;
        ++report_.placed;
      } else {
        ContinueInOrder();
        position_ += r->out->Replay(output_);
      }
      ++report_.stretches;
      if (insideGop) ++report_.insideGops;
      if (r->out->walkEnded()) return true;
      previous = r->end;
      std::lock_guard<std::mutex> lock(mutex_);
      committed_ = index + 1;
      changed_.notify_all();
    }
  }

  // Walks the stream from `start` to its end on one session, handing its results on as they
  // arise, once no worker writes any more.
  bool WalkRest(StretchStart start, int index) {
    StopWorkers();
    ContinueInOrder();
    report_.restarted = true;
    ++report_.stretches;
    start.end = -1;
    start.atEnd = InputEnd::kFlush;
    DirectOutput out(output_);
    StretchEnd end;
    return WalkStretch(options_, StreamingUse(options_.use), walk_, static_cast<bool>(output_.nal),
                       &start, index, out, end);
  }

  // The bytes handed on in order go on behind those written at their place.
  void ContinueInOrder() {
    if (movedAway_) output_.continueAt(position_);
    movedAway_ = false;
  }

  void StopWorkers() {
    Abandon();
    for (std::thread& t : workers_)
      if (t.joinable()) t.join();
  }

  void Abandon() {
    cancel_.store(true);
    scan_.Stop();
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }

  const BatchOptions& options_;
  const StretchWalk& walk_;
  const BatchOutput& output_;
  BatchReport& report_;
  StretchScan scan_;
  std::atomic<bool> cancel_{false};
  std::vector<std::thread> workers_;
  int64_t position_ = 0;    // bytes handed on (or written at their place)
  bool movedAway_ = false;  // bytes were written at their place since the last in-order ones

  std::mutex mutex_;
  std::condition_variable changed_;
  int working_ = options_.workers;  // workers that take stretches
  int next_ = 0;                    // the next stretch a worker takes
  int committed_ = 0;               // stretches handed on
  int stretchCount_ = 1 << 30;
  bool noMoreStretches_ = false;
  bool abandoned_ = false;
  std::exception_ptr failure_;  // what a worker or the scan threw
  std::map<int, std::unique_ptr<Result>> results_;
};

}  // namespace

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

bool RunBatch(const BatchOptions& options, const StretchWalk& walk, const BatchOutput& to,
              BatchReport* report) {
  BatchReport unused;
  BatchReport& r = report ? *report : unused;
  r = BatchReport{};
  // Repeated messages are counted as one session counts them: the first few of one code and
  // text pass, the rest are summarised at the end of the walk. The message of the order count
  // process (code 1) is never counted.
  RepeatedMessages repeated;
  BatchOutput output = to;
  if (to.message) {
    output.message = [&](uint32_t code, const std::string& text) {
      if (code == kMinorFaultCode || repeated.Pass(code, text)) to.message(code, text);
    };
  }

  bool opened = false;
  if (options.workers <= 1 || options.kind != 0) {
    DirectOutput out(output);
    StretchEnd end;
    r.stretches = 1;
    opened = WalkStretch(options, StreamingUse(options.use), walk, static_cast<bool>(output.nal),
                         nullptr, 0, out, end);
  } else {
    opened = Runner(options, walk, output, r).Run();
  }
  if (to.message) repeated.Summarise(to.message);
  return opened;
}

}  // namespace kelo
