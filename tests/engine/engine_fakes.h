#pragma once
// Test doubles for the engine's seams: main-thread queue, clock, audio capture.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arena/clock.h"
#include "engine/audio_capture.h"
#include "engine/engine.h"
#include "engine/main_thread.h"
#include "tests/arena/test_support.h"

namespace ostinel::test {

/// A main thread that the test pumps itself.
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

/// A clock that moves only when the test says so.
using FakeClock = ostinel::testing::FakeClock;

/// What the test sees of the fake captures the engine made.
struct FakeSource {
  std::mutex mutex;
  CaptureStart result{CaptureStart::Status::ok, CaptureFormat{8000, 1}, {}};
  int made = 0;
  int alive = 0;
  std::chrono::milliseconds startDelay{0};  // how long each start blocks, as a slow server would
  std::optional<InputDevice> lastDevice;
  AudioCapture::Sink sink;
  AudioCapture::FailureHandler onFailure;

  /// Delivers a block to the running capture, as the capture thread would.
  void deliver(const std::vector<float>& block) {
    std::lock_guard lock(mutex);
    if (alive > 0 && sink) sink(block);
  }
  /// Fails the running capture with `message`.
  void fail(const std::string& message) {
    AudioCapture::FailureHandler handler;
    {
      std::lock_guard lock(mutex);
      handler = onFailure;
    }
    if (handler) handler(message);
  }
  int aliveCount() {
    std::lock_guard lock(mutex);
    return alive;
  }
  int madeCount() {
    std::lock_guard lock(mutex);
    return made;
  }
  /// What the next starts answer.
  void answer(CaptureStart next, std::chrono::milliseconds delay = {}) {
    std::lock_guard lock(mutex);
    result = std::move(next);
    startDelay = delay;
  }
};

class FakeCapture final : public AudioCapture {
 public:
  explicit FakeCapture(std::shared_ptr<FakeSource> source) : source_(std::move(source)) {
    std::lock_guard lock(source_->mutex);
    ++source_->made;
  }
  ~FakeCapture() override {
    std::lock_guard lock(source_->mutex);
    if (started_) {
      --source_->alive;
      source_->sink = nullptr;
      source_->onFailure = nullptr;
    }
  }
  CaptureStart start(const std::optional<InputDevice>& device, Sink sink, FailureHandler onFailure) override {
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(source_->mutex);
      delay = source_->startDelay;
    }
    std::this_thread::sleep_for(delay);
    std::lock_guard lock(source_->mutex);
    source_->lastDevice = device;
    if (source_->result.status == CaptureStart::Status::ok) {
      started_ = true;
      ++source_->alive;
      source_->sink = std::move(sink);
      source_->onFailure = std::move(onFailure);
    }
    return source_->result;
  }
  std::optional<std::string> failure() const override { return std::nullopt; }

 private:
  std::shared_ptr<FakeSource> source_;
  bool started_ = false;
};

inline AudioCaptureFactory fakeFactory(const std::shared_ptr<FakeSource>& source) {
  return [source] { return std::make_unique<FakeCapture>(source); };
}

}  // namespace ostinel::test
