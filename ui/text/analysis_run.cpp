#include "ui/text/analysis_run.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/accessors.h"
#include "engine/batch_runner.h"
#include "engine/picture_step.h"

namespace kelo {

namespace {

// A description travels through the batch runner framed by the stream offset of its picture
// and its length.
struct Frame {
  int64_t offset = 0;
  uint64_t size = 0;
};

std::string Framed(int64_t offset, const std::string& description) {
  const Frame frame{offset, description.size()};
  std::string bytes(sizeof frame, '\0');
  std::memcpy(bytes.data(), &frame, sizeof frame);
  return bytes + description;
}

// The receiver's end: whole descriptions out of the bytes in the order they arrive.
class Unframer {
 public:
  template <typename Take>
  void Add(std::string_view bytes, const Take& take) {
    pending_.append(bytes);
    size_t at = 0;
    Frame frame;
    while (pending_.size() - at >= sizeof frame) {
      std::memcpy(&frame, pending_.data() + at, sizeof frame);
      if (pending_.size() - at - sizeof frame < frame.size) break;
      take(frame.offset, std::string_view(pending_).substr(at + sizeof frame, frame.size));
      at += sizeof frame + frame.size;
    }
    pending_.erase(0, at);
  }

 private:
  std::string pending_;
};

// Thrown by the receiving end of a cancelled run: it stops the batch walk.
struct RunCancelled {};

}  // namespace

AnalysisRun::~AnalysisRun() {
  Cancel();
  Wait();
}

bool AnalysisRun::Start(const std::string& path, int kind, int orderMode, int fieldSel, int workers,
                        Describe describe, Receive receive) {
  if (started_) return false;
  started_ = true;
  {
    AnalysisSession probe;
    probe.SetForwardOnly();
    if (probe.Open(path, kind, "/dev/null") == 0) return false;
  }
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  streamBytes_ = error ? 0 : static_cast<int64_t>(size);
  BatchOptions options;
  options.path = path;
  options.kind = kind;
  // In decoding order each step depends on every step before it: one session walks.
  options.workers = orderMode == 1 ? 1 : std::max(workers, 1);
  options.use = PictureUse::kRecordsOnly;  // the lines need the macroblock records only
  thread_ = std::thread([this, options, orderMode, fieldSel, describe = std::move(describe),
                         receive = std::move(receive)] {
    const StretchWalk walk = [&](AnalysisSession& session, StretchOutput& out) {
      session.SetOrderMode(orderMode);
      while (!out.cancelled() && !cancelled_ && StepToNextPicture(session)) {
        const int number = EngineGetCurrentNumber(&session);
        const PictureRecord* current = session.current();
        const int64_t offset = current->analysis ? current->analysis->position.sliceOffset() : 0;
        out.Write(
            Framed(offset, describe(session, number, AnalyzedPictureStats(&session, fieldSel))));
      }
    };
    Unframer unframer;
    BatchOutput output;
    output.write = [&](std::string_view bytes) {
      unframer.Add(bytes, [&](int64_t offset, std::string_view description) {
        if (cancelled_) throw RunCancelled{};
        receive(description);
        ++pictures_;
        if (streamBytes_ > 0)
          permille_ = static_cast<int>(std::clamp<int64_t>(offset * 1000 / streamBytes_, 0, 1000));
      });
    };
    try {
      RunBatch(options, walk, output);
    } catch (const RunCancelled&) {
    }
    permille_ = 1000;
    finished_ = true;
  });
  return true;
}

void AnalysisRun::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace kelo
