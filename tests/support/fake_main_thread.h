#pragma once
// A main thread that the test pumps itself.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "engine/main_thread.h"

namespace ostinel::test {

/// Queues posted work until the test runs it on its own thread; posting works from any thread.
class FakeMainThread final : public MainThread {
 public:
  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }

  /// Runs everything queued so far on the calling thread.
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

  /// Pumps the queue until `done()` holds or `timeout` passes; true when it holds.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      drain();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return done();
      // Wake for posts at once, and look at conditions outside the queue every few milliseconds.
      std::unique_lock lock(mutex_);
      cv_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                     [this] { return !queue_.empty(); });
    }
  }

  /// Waits (without running anything) until something is queued.
  bool waitForPosted(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace ostinel::test
