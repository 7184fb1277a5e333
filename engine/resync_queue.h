#pragma once
// Resync presses, served one at a time on one background thread.
//
// Threads: `push` on the main thread; the jobs run on the queue's own thread, which starts with
// the first push. Destruction never waits for a job stuck on the network.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "common/worker_threads.h"

namespace ostinel {

/// A bounded queue of blocking jobs with a single worker.
class ResyncQueue {
 public:
  /// Presses beyond this many waiting ones are dropped.
  static constexpr std::size_t maxPending = 4;

  ResyncQueue() = default;
  /// Drops waiting jobs; a job that runs finishes on its own (its function keeps what it needs).
  ~ResyncQueue();
  ResyncQueue(const ResyncQueue&) = delete;
  ResyncQueue& operator=(const ResyncQueue&) = delete;

  /// Queues `job`; false when it was dropped because too many wait.
  bool push(std::function<void()> job);

  struct Shared;  ///< the queue shared with its thread (resync_queue.cpp)

 private:
  std::shared_ptr<Shared> shared_;
  WorkerThreads thread_;
};

}  // namespace ostinel
