// "Analyze File" on a thread of its own: the parallel batch walk (the statistics pass, which
// decodes the pictures for their records only) runs over the same stream while the caller's
// thread goes on. Each picture is described on a worker thread; the descriptions are handed
// to the caller's receiver on the run's thread in the order of one session's walk, so a
// statistics file written there equals that of the `stats` command. The caller polls the
// progress and is never blocked.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/session.h"
#include "ui/text/stats_file.h"

namespace kelo {

class AnalysisRun {
 public:
  // Called on worker threads, several at once on different sessions, for every picture with
  // its session (its current picture is the one described): the bytes of its description.
  using Describe = std::function<std::string(const AnalysisSession& s, int pictureNumber,
                                             const PictureStats& stats)>;
  // Called on the run's thread with each description, in the order of the walk.
  using Receive = std::function<void(std::string_view description)>;

  AnalysisRun() = default;
  ~AnalysisRun();  // cancels the run and waits for its thread
  AnalysisRun(const AnalysisRun&) = delete;
  AnalysisRun& operator=(const AnalysisRun&) = delete;

  // Opens the stream (kind 0 Annex B, 1 RTP) and starts the walk in `orderMode` (0 display,
  // 1 decoding order, which one session walks) with the statistics of `fieldSel` on `workers`
  // threads. False when the stream cannot be opened or Start was called before.
  bool Start(const std::string& path, int kind, int orderMode, int fieldSel, int workers,
             Describe describe, Receive receive);
  // Asks the walk to end; nothing is received after the description being received.
  void Cancel() { cancelled_ = true; }
  // Waits for the run's thread (at most the rest of one picture per worker after Cancel).
  void Wait();

  bool finished() const { return finished_; }
  bool cancelled() const { return cancelled_; }
  int pictures() const { return pictures_; }
  // How far the received pictures reach, in thousandths of the stream's bytes.
  int permille() const { return permille_; }

 private:
  std::thread thread_;
  bool started_ = false;
  int64_t streamBytes_ = 0;
  std::atomic<bool> cancelled_ = false;
  std::atomic<bool> finished_ = false;
  std::atomic<int> pictures_ = 0;
  std::atomic<int> permille_ = 0;
};

}  // namespace kelo
