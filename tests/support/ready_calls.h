// What a caller's thread sees of a session's worker: its ready calls, waited for as the
// window's event loop waits for its events (used by the tests and the benchmarks of stepping
// through the worker).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/background.h"

namespace kelo {

class ReadyCalls {
 public:
  ReadyCallback Callback() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  // Waits at most `timeout` for a ready call after the one seen last; false when none came.
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool came = changed_.wait_for(lock, timeout, [this] { return count_ > seen_; });
    seen_ = count_;
    return came;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  int seen_ = 0;
};

}  // namespace kelo
