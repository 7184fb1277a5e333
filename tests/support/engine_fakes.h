#pragma once
// A fake audio capture for the engine's tests.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/input/audio_capture.h"

namespace ostinel::test {

/// What the test sees of the fake captures the engine made.
struct FakeSource {
  std::mutex mutex;
  CaptureStart result{CaptureStart::Status::ok, CaptureFormat{8000, 1}, {}};
  int made = 0;
  int alive = 0;
  std::chrono::milliseconds startDelay{0};  // how long each start blocks, as a slow server would
  std::optional<InputDevice> lastDevice;
  InputChannel lastChannel;
  AudioCapture::Sink sink;
  AudioCapture::FailureHandler onFailure;

  /// Delivers a block of one channel to the running capture, as the capture thread would.
  void deliver(const std::vector<float>& block) { deliverFrames(block, 1); }
  /// Delivers interleaved frames of `channels` channels: the chosen one goes on, as the
  /// sound server's capture takes it.
  void deliverFrames(const std::vector<float>& frames, std::size_t channels) {
    std::vector<float> samples;
    std::vector<float> peaks(channels);
    std::lock_guard lock(mutex);
    takeInterleaved(lastChannel, frames.data(), frames.size() / channels, channels, samples, peaks);
    if (alive > 0 && sink) sink(samples, peaks, std::nullopt);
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
  CaptureStart start(const std::optional<InputDevice>& device, InputChannel channel, Sink sink,
                     FailureHandler onFailure) override {
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(source_->mutex);
      delay = source_->startDelay;
    }
    std::this_thread::sleep_for(delay);
    std::lock_guard lock(source_->mutex);
    source_->lastDevice = device;
    source_->lastChannel = channel;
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
