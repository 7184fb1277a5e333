#pragma once
// Background threads that end on their own and are joined once they have (internal to the engine).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace ostinel {

/// Owns the engine's background threads; joins only threads that have already finished, so that the
/// owner never waits for a thread stuck in a network call.
class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  /// Waits for the remaining threads at most `grace`, then leaves the rest to finish detached.
  ~WorkerThreads() { finish(std::chrono::seconds(1)); }

  /// Runs `fn` on a new thread. `fn` must keep alive everything it uses (it may outlive the owner).
  void spawn(std::function<void()> fn) {
    reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([fn = std::move(fn), done] {
      try {
        fn();
      } catch (...) {
        // A worker never takes the process down; its run simply ends.
      }
      done->store(true, std::memory_order_release);
    });
    workers_.push_back(Worker{std::move(thread), std::move(done)});
  }

  /// Joins the threads that have finished; never blocks on a running one.
  void reap() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done->load(std::memory_order_acquire)) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  /// Waits up to `grace` for all threads, joins the finished ones and detaches the others.
  void finish(std::chrono::steady_clock::duration grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    reap();
    while (!workers_.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      reap();
    }
    for (auto& w : workers_) w.thread.detach();
    workers_.clear();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
};

}  // namespace ostinel
