// "Analyze File" on a thread of its own: a session of its own opened over the same stream walks
// it from the first picture to the end (or until cancelled) while the caller's thread goes on;
// the caller polls the progress and is never blocked for longer than a picture's hand-over.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "engine/session.h"
#include "ui/text/stats_file.h"

namespace kelo {

class AnalysisRun {
 public:
  // Called on the run's thread for every picture, in the order of the walk, with the run's
  // session (its current picture is the one described).
  using Visit =
      std::function<void(const AnalysisSession& s, int pictureNumber, const PictureStats& stats)>;

  AnalysisRun() = default;
  ~AnalysisRun();  // cancels the run and waits for its thread
  AnalysisRun(const AnalysisRun&) = delete;
  AnalysisRun& operator=(const AnalysisRun&) = delete;

  // Opens the stream (kind 0 Annex B, 1 RTP) on the caller's thread and starts the walk in
  // `orderMode` (0 display, 1 decoding order) with the statistics of `fieldSel`. False when
  // the stream cannot be opened or Start was called before.
  bool Start(const std::string& path, int kind, int orderMode, int fieldSel, Visit visit);
  // Asks the walk to end after the picture it is at.
  void Cancel() { cancelled_ = true; }
  // Waits for the run's thread (at most the rest of one picture after Cancel).
  void Wait();

  bool finished() const { return finished_; }
  bool cancelled() const { return cancelled_; }
  int pictures() const { return pictures_; }
  // How far the walk has read, in thousandths of the stream's bytes.
  int permille() const { return permille_; }

 private:
  AnalysisSession session_;
  std::thread thread_;
  bool started_ = false;
  int64_t streamBytes_ = 0;
  std::atomic<bool> cancelled_ = false;
  std::atomic<bool> finished_ = false;
  std::atomic<int> pictures_ = 0;
  std::atomic<int> permille_ = 0;
};

}  // namespace kelo
