/*
 * Opens a run's audio input and brings it back after a failure without blocking the tick. A
 * failing capture leaves its generation number and message in the shared state; poll collects
 * them, hands the dead capture to a worker and later adopts the one that worker opened. The
 * failure counts as over only once samples arrive again. open must come before the first poll,
 * because it sets the sample rate that later attempts have to match.
 */
#include "engine/input/input_keeper.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "engine/engine_messages.h"

namespace ostinel {

double reopenDelaySec(int attempt) { return std::clamp(attempt - 3, 1, 5); }

// Workers hold a reference too, so this outlives the keeper while an attempt runs. The fields
// above the mutex are set before the first attempt and only read afterwards, so they need no lock.
struct InputKeeper::Shared {
  AudioCaptureFactory factory;
  std::optional<InputDevice> device;
  InputChannel channel;
  std::shared_ptr<CaptureBuffer> buffer;
  std::shared_ptr<const Clock> clock;  // stamps the blocks
  double rateHz = 0;                   // the first capture's: the run's analysis is built for it

  std::mutex mutex;                    // guards what follows
  std::uint64_t failedGeneration = 0;  // the newest capture that reported a failure
  std::string failedMessage;
  std::uint64_t openedGeneration = 0;  // an attempt's capture, ready to take over
  std::unique_ptr<AudioCapture> opened;
  bool attemptDone = false;
  bool closed = false;
};

InputKeeper::Opened InputKeeper::openCapture(const std::shared_ptr<Shared>& shared, std::uint64_t generation) {
  Opened out;
  out.capture = shared->factory ? shared->factory() : nullptr;
  // The start's status is failed by default, so only the detail needs setting.
  if (!out.capture) {
    out.start.detail = "no audio capture";
    return out;
  }
  AudioCapture::Sink sink = [buffer = shared->buffer, clock = shared->clock](std::span<const float> block,
                                                                             std::span<const float> channelPeaks,
                                                                             std::optional<double> latencySec) {
    if (latencySec) {
      // A block delivered at 12.00 s with a latency of 0.03 s is stamped 11.97 s.
      buffer->append(block, channelPeaks, heardAt(clock->nowSec() - *latencySec), *latencySec);
    } else {
      buffer->append(block, channelPeaks);
    }
  };
  // Weak, because the shared state may own this very capture in `opened`; a strong reference would
  // close a cycle.
  std::weak_ptr<Shared> weak = shared;
  AudioCapture::FailureHandler onFailure = [weak, generation](const std::string& message) {
    const auto s = weak.lock();
    if (!s) return;
    std::lock_guard lock(s->mutex);
    // A late report from an older capture cannot replace a newer one's, and the first message of a
    // generation stays.
    if (generation > s->failedGeneration) {
      s->failedGeneration = generation;
      s->failedMessage = message;
    }
  };
  out.start = out.capture->start(shared->device, shared->channel, std::move(sink), std::move(onFailure));
  if (out.start.status == CaptureStart::Status::ok) {
    // A capture can fail between its successful start and this point; that counts as a failed
    // start.
    if (auto failed = out.capture->failure()) {
      out.start.status = CaptureStart::Status::failed;
      out.start.detail = *failed;
    }
  }
  return out;
}

InputKeeper::InputKeeper(AudioCaptureFactory factory, std::optional<InputDevice> device,
                         std::shared_ptr<CaptureBuffer> buffer, std::shared_ptr<const Clock> clock,
                         InputChannel channel)
    : shared_(std::make_shared<Shared>()) {
  shared_->channel = channel;
  shared_->factory = std::move(factory);
  shared_->clock = clock ? std::move(clock) : std::make_shared<SteadyClock>();
  shared_->device = std::move(device);
  shared_->buffer = buffer ? std::move(buffer) : std::make_shared<CaptureBuffer>();
}

InputKeeper::~InputKeeper() {
  std::unique_ptr<AudioCapture> pending;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    // Moved out here and destroyed after the unlock: stopping a capture may wait for its thread,
    // which may itself be waiting for this mutex in the failure handler.
    pending = std::move(shared_->opened);
  }
  pending.reset();
  capture_.reset();
  workers_.finish(std::chrono::seconds(0));
}

CaptureStart InputKeeper::open() {
  generation_ = 1;
  Opened opened = openCapture(shared_, generation_);
  if (opened.start.status == CaptureStart::Status::ok) {
    shared_->rateHz = opened.start.format.rateHz;
    capture_ = std::move(opened.capture);
  }
  return opened.start;
}

std::optional<double> InputKeeper::nextAttemptSec() const {
  // Also none after a successful attempt that has brought no audio yet.
  if (!failure_ || reopened_ || attempting_) return std::nullopt;
  return nextAttempt_;
}

void InputKeeper::poll(double nowSec, bool audioArrived) {
  bool failedNow = false;
  std::string message;
  std::unique_ptr<AudioCapture> opened;
  std::uint64_t openedGeneration = 0;
  bool attemptDone = false;
  {
    std::lock_guard lock(shared_->mutex);
    // A capture that fails before it is adopted carries a newer generation than this one, so its
    // failure is noticed on a later poll.
    if (capture_ && shared_->failedGeneration == generation_ && noticed_ != generation_) {
      failedNow = true;
      noticed_ = generation_;
      message = shared_->failedMessage;
    }
    attemptDone = std::exchange(shared_->attemptDone, false);
    opened = std::move(shared_->opened);
    openedGeneration = shared_->openedGeneration;
  }

  if (attemptDone) {
    attempting_ = false;
    if (opened) {
      capture_ = std::move(opened);
      generation_ = openedGeneration;
      reopened_ = true;
    } else {
      // Counted from the poll that collects the outcome: a first attempt found failed at 101.5 s
      // is followed by another at 102.5 s, and the fifth failure in a row makes the wait 2 s.
      nextAttempt_ = nowSec + reopenDelaySec(++attempts_);
    }
  }
  if (failedNow) {
    // A reopened capture that fails before any audio came keeps the first message, but its delays
    // start over.
    if (!failure_) failure_ = captureFailedMessage(message);
    reopened_ = false;
    attempts_ = 0;
    nextAttempt_ = nowSec + reopenDelaySec(0);
  }
  if (failure_ && reopened_ && audioArrived) {
    failure_.reset();
    reopened_ = false;
    attempts_ = 0;
  }
  if (failure_ && !reopened_ && !attempting_ && nowSec >= nextAttempt_) {
    attempting_ = true;
    const std::uint64_t generation = generation_ + 1;
    // The failed capture is dropped on the worker too (never on its own thread, never on the
    // tick): the worker's function holds its only reference.
    workers_.spawn(
        [shared = shared_, failed = std::shared_ptr<AudioCapture>(std::move(capture_)), generation]() mutable {
          // The old capture is closed before the input is opened again; after a failed attempt
          // there is none left and this does nothing.
          failed.reset();
          Opened attempt;
          try {
            attempt = openCapture(shared, generation);
          } catch (const std::exception&) {
            attempt = Opened{};  // a failed attempt like any other: tried again later
            attempt.start.status = CaptureStart::Status::failed;
          }
          // If the run began at 48000 Hz and the input now offers 44100, the attempt fails and is
          // retried later.
          if (attempt.start.status == CaptureStart::Status::ok && attempt.start.format.rateHz != shared->rateHz) {
            attempt.start.status = CaptureStart::Status::failed;  // the analysis runs at the first rate
          }
          if (attempt.start.status != CaptureStart::Status::ok) attempt.capture.reset();
          std::unique_ptr<AudioCapture> unused;
          {
            std::lock_guard lock(shared->mutex);
            // The keeper is gone, so no poll will collect this capture; `unused` lies outside the
            // lock's scope and destroys it after the unlock.
            if (shared->closed) {
              unused = std::move(attempt.capture);
            } else {
              // Left null by a failed attempt, which is how poll tells failure from success once
              // `attemptDone` is set.
              shared->opened = std::move(attempt.capture);
              shared->openedGeneration = generation;
              shared->attemptDone = true;
            }
          }
        });
  }
}

}  // namespace ostinel
