#pragma once
// Keeps a run's audio input open: after a failure (a sound server that restarts or goes away)
// it opens the same input again, first every second, then less often.
//
// Threads: built and `open`ed on a start worker; `poll` and `failure` run on the run's "tempo"
// thread and never block; each attempt to open the input again runs on a worker thread of its
// own (connecting can take seconds); the capture reports its failure on its own thread.
// Destruction (main thread) never waits for an attempt in flight: that one ends on its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/worker_threads.h"
#include "engine/input/audio_capture.h"
#include "engine/input/capture_buffer.h"
#include "engine/input/input_device.h"

namespace ostinel {

/// Seconds to wait before attempt `attempt` (0 = the first after the failure) to open the input
/// again: 1 s for the first five, then 2, 3, 4 and from then on 5 s.
double reopenDelaySec(int attempt);

/// The capture of one run, reopened after failures. Every capture it makes fills `buffer`.
class InputKeeper {
 public:
  /// `factory` makes each capture; `device` is the user's input (none = the default input);
  /// `clock` (the engine's; none = the steady clock) stamps each block with when it was heard;
  /// `channel` is the one analysed.
  InputKeeper(AudioCaptureFactory factory, std::optional<InputDevice> device, std::shared_ptr<CaptureBuffer> buffer,
              std::shared_ptr<const Clock> clock = nullptr, InputChannel channel = {});
  /// Drops the capture; an attempt in flight is left to finish and close on its own.
  ~InputKeeper();
  InputKeeper(const InputKeeper&) = delete;
  InputKeeper& operator=(const InputKeeper&) = delete;

  /// Start worker, once: opens the input and blocks for the sound server's answers.
  CaptureStart open();

  /// Tick thread, every tick at `nowSec` (the run's seconds): notices a failure, starts an attempt
  /// when one is due, takes an attempt's outcome; `audioArrived` says this tick took samples,
  /// which clears the failure once an attempt has succeeded. Never blocks.
  void poll(double nowSec, bool audioArrived);
  /// Tick thread: the failure's message ("Audio input failed: ...") until audio flows again.
  const std::optional<std::string>& failure() const { return failure_; }
  /// Tick thread: when the next attempt is due (run's seconds); none while healthy or while an
  /// attempt runs.
  std::optional<double> nextAttemptSec() const;
  /// Tick thread: an attempt to reopen the input runs.
  bool attempting() const { return attempting_; }

 private:
  struct Shared;
  struct Opened {
    std::unique_ptr<AudioCapture> capture;
    CaptureStart start;
  };
  // Makes and starts one capture whose failure is recorded under `generation`. Blocks.
  static Opened openCapture(const std::shared_ptr<Shared>& shared, std::uint64_t generation);

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<AudioCapture> capture_;  // the capture in use (or the failed one until an attempt)
  std::uint64_t generation_ = 0;           // of `capture_`
  std::uint64_t noticed_ = 0;              // the generation whose failure was taken
  std::optional<std::string> failure_;
  bool reopened_ = false;  // an attempt succeeded; audio has not come yet
  bool attempting_ = false;
  int attempts_ = 0;  // failed attempts since the failure
  double nextAttempt_ = 0;
  WorkerThreads workers_;
};

}  // namespace ostinel
