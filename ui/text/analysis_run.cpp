#include "ui/text/analysis_run.h"

#include <algorithm>
#include <filesystem>

#include "engine/accessors.h"

namespace kelo {

AnalysisRun::~AnalysisRun() {
  Cancel();
  Wait();
}

bool AnalysisRun::Start(const std::string& path, int kind, int orderMode, int fieldSel,
                        Visit visit) {
  if (started_) return false;
  started_ = true;
  // The walk goes forward only and reads no header tree back.
  session_.SetForwardOnly();
  if (session_.Open(path, kind, "/dev/null") == 0) return false;
  session_.SetOrderMode(orderMode);
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  streamBytes_ = error ? 0 : static_cast<int64_t>(size);
  thread_ = std::thread([this, fieldSel, visit = std::move(visit)] {
    AnalyzeFile(
        session_, PositionRecord{}, fieldSel,
        [&](int number, const PictureStats& stats) {
          visit(session_, number, stats);
          ++pictures_;
          const int64_t offset = EngineGetView(&session_, kStageFinal, 0).position.sliceOffset();
          if (streamBytes_ > 0)
            permille_ =
                static_cast<int>(std::clamp<int64_t>(offset * 1000 / streamBytes_, 0, 1000));
        },
        [this] { return cancelled_.load(); });
    permille_ = 1000;
    finished_ = true;
  });
  return true;
}

void AnalysisRun::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace kelo
