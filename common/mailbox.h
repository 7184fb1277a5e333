#pragma once
// A one-slot mailbox between a producer that must never wait and a worker that may (newest wins).

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace ostinel {

/// Holds at most one value; a value not yet taken is replaced or edited by the next post.
/// Any thread may post, update, clear or close; one worker takes.
template <class T>
class Mailbox {
 public:
  /// Leaves `value`, replacing any value not yet taken. Never waits beyond a short lock.
  void post(T value) {
    update([&](T& slot) { slot = std::move(value); });
  }
  /// Edits the waiting value (a default `T` when none waits) and wakes the worker.
  template <class F>
  void update(F&& edit) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      if (!slot_) slot_.emplace();
      edit(*slot_);
    }
    cv_.notify_one();
  }
  /// Edits the waiting value only if there is one; never wakes the worker.
  template <class F>
  void edit(F&& change) {
    std::lock_guard lock(mutex_);
    if (slot_) change(*slot_);
  }
  /// Worker: waits for a value and takes it; none once closed.
  std::optional<T> take() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return closed_ || slot_.has_value(); });
    if (closed_) return std::nullopt;
    return std::exchange(slot_, std::nullopt);
  }
  /// Worker: waits for a value until `deadline` and takes it; none at the deadline or once closed
  /// (`closed()` tells which).
  template <class TimePoint>
  std::optional<T> takeUntil(const TimePoint& deadline) {
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, deadline, [this] { return closed_ || slot_.has_value(); });
    if (closed_) return std::nullopt;
    return std::exchange(slot_, std::nullopt);
  }
  /// Whether `close` was called.
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  /// The waiting value, taken without waiting; none when the slot is empty.
  std::optional<T> tryTake() {
    std::lock_guard lock(mutex_);
    return std::exchange(slot_, std::nullopt);
  }
  /// Drops what waits and wakes the worker for good; later posts are dropped.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      slot_.reset();
    }
    cv_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<T> slot_;
  bool closed_ = false;
};

}  // namespace ostinel
