#pragma once
// Background threads that end on their own and are joined once they have.

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ostinel {

/// Owns background threads; joins only threads that have already finished, so that the owner never
/// waits for a thread stuck in a network call. A thread that throws ends there: the process goes
/// on, and the first failure is kept for the owner to report (`failure`).
class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  /// Waits for the remaining threads at most `grace`, then leaves the rest to finish detached.
  ~WorkerThreads() { finish(std::chrono::seconds(1)); }

  /// Owner's thread: runs `fn` on a new thread. `fn` must keep alive everything it uses (it may
  /// outlive the owner). Throws std::system_error when no thread can be made.
  void spawn(std::function<void()> fn) {
    reap();
    auto done = std::make_shared<std::atomic<int>>(running);
    std::thread thread([fn = std::move(fn), done, failures = failures_] {
      try {
        fn();
      } catch (const std::exception& e) {
        failures->keep(e.what());
      } catch (...) {
        failures->keep("unknown error");
      }
      if (done->exchange(finished, std::memory_order_acq_rel) == detached)
        strays().fetch_sub(1, std::memory_order_acq_rel);
    });
    workers_.push_back(Worker{std::move(thread), std::move(done)});
  }

  /// Any thread: what the first thread that threw said; none while none has.
  std::optional<std::string> failure() const { return failures_->first(); }

  /// Any thread: waits up to `grace` for the threads left detached by every owner in this module
  /// to end. True when none runs any more: the process may then run its exit handlers, which a
  /// thread still inside a library call (curl, TLS) can crash or hang.
  static bool waitForStrays(std::chrono::steady_clock::duration grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (strays().load(std::memory_order_acquire) > 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  /// Joins the threads that have finished; never blocks on a running one.
  void reap() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done->load(std::memory_order_acquire) == finished) {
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
    for (auto& w : workers_) {
      // Counted before it is marked, so the count never dips below what still runs.
      strays().fetch_add(1, std::memory_order_acq_rel);
      int expected = running;
      if (!w.done->compare_exchange_strong(expected, detached, std::memory_order_acq_rel)) {
        strays().fetch_sub(1, std::memory_order_acq_rel);  // it ended meanwhile
        w.thread.join();
        continue;
      }
      w.thread.detach();
    }
    workers_.clear();
  }

 private:
  // A worker's state: running, finished, or left running detached by its owner.
  static constexpr int running = 0;
  static constexpr int finished = 1;
  static constexpr int detached = 2;
  static std::atomic<int>& strays() {
    static std::atomic<int> count{0};
    return count;
  }
  class Failures {
   public:
    void keep(std::string what) {
      std::lock_guard lock(mutex_);
      if (!first_) first_ = std::move(what);
    }
    std::optional<std::string> first() const {
      std::lock_guard lock(mutex_);
      return first_;
    }

   private:
    mutable std::mutex mutex_;
    std::optional<std::string> first_;
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<int>> done;
  };
  std::vector<Worker> workers_;
  std::shared_ptr<Failures> failures_ = std::make_shared<Failures>();
};

}  // namespace ostinel
