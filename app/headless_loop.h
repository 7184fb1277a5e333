#pragma once
// The headless mode's main thread: a plain loop over work posted by the engine's threads and the
// stop signals, read through a signalfd (never inside a signal handler).

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/main_thread.h"

namespace ostinel {

/// Runs posted work on the thread that calls `runOnce` and reports SIGINT, SIGTERM and SIGHUP.
class HeadlessLoop final : public MainThread {
 public:
  /// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, so that every thread started after this
  /// inherits the mask and the signals wait for the loop; none when the descriptors can't be made.
  /// Call it on the main thread before any other thread starts.
  static std::shared_ptr<HeadlessLoop> create();
  ~HeadlessLoop() override;
  HeadlessLoop(const HeadlessLoop&) = delete;
  HeadlessLoop& operator=(const HeadlessLoop&) = delete;

  /// Any thread: queues `fn` for the loop's thread; never runs it inline, never blocks.
  void post(std::function<void()> fn) override;

  /// Loop's thread: waits until work is posted, a stop signal arrives or `deadline` passes, then
  /// runs the work queued so far. Returns the signal's number, or 0 when none arrived.
  int runOnce(std::chrono::steady_clock::time_point deadline);

  /// Any one thread: waits for a stop signal until `deadline` or until `cancel()`, running no
  /// work. Returns the signal's number, or 0.
  int waitForSignal(std::chrono::steady_clock::time_point deadline);
  /// Any thread: ends a `waitForSignal` at once.
  void cancel();

 private:
  HeadlessLoop(int signalFd, int wakeFd, int cancelFd);
  int readSignal();

  int signalFd_;
  int wakeFd_;    // eventfd: work was posted
  int cancelFd_;  // eventfd: `cancel()`
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace ostinel
