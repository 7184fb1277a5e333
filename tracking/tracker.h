#pragma once
// The tracking step shared by the offline run and the live engine.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "analysis/onsets.h"
#include "tracking/follower.h"

namespace ostinel {

/// One run's tracking context: detector, follower, 12 s envelope window and times (seconds).
class Tracker {
 public:
  /// Runs at the start of an estimate, before the pulse and the estimate (live hand-change check).
  using BeforeEstimate = std::function<void(Follower&, double nowSec)>;

  /// Builds the context for input at `rateHz`; null when the detector's FFT plan cannot be made.
  static std::unique_ptr<Tracker> create(double rateHz, Follower follower);

  /// Whole step: detect, then advance at `nowSec` (seconds since the run began).
  void step(std::span<const float> samples, double nowSec, const BeforeEstimate& before = {});
  /// Steps 1-2: push samples through the detector and trim the envelope window.
  void detect(std::span<const float> samples);
  /// Step 2 alone: appends onset values made elsewhere (by a detector at the same rate fed the
  /// same stream) and trims the envelope window.
  void extend(std::span<const float> values);
  /// Steps 3-4: estimate if due (calling `before` first), then glide to `nowSec`.
  void advance(double nowSec, const BeforeEstimate& before = {});

  /// The run's follower (tempos in BPM); the driver reads current, state and note after a step.
  Follower& follower() { return follower_; }
  /// The run's follower, read-only.
  const Follower& follower() const { return follower_; }
  /// The onset detector (its fps is envelope values per second).
  const Onsets& onsets() const { return *onsets_; }
  /// The envelope window, oldest first, at most maxEnv() values.
  const std::vector<float>& envelope() const { return env_; }
  /// Window length: 12 seconds of envelope values.
  std::size_t maxEnv() const { return maxEnv_; }
  /// Time of the last estimate, seconds.
  double lastEst() const { return lastEst_; }
  /// Time of the previous step, seconds.
  double lastTick() const { return lastTick_; }

 private:
  Tracker(std::unique_ptr<Onsets> onsets, Follower follower);

  std::unique_ptr<Onsets> onsets_;
  Follower follower_;
  std::vector<float> env_;
  std::size_t maxEnv_ = 0;
  double lastEst_ = 0;
  double lastTick_ = 0;
};

/// Pulse strength of the last four seconds of `env` (at `fps` values per second): 95th percentile
/// minus upper median, in envelope units; 0 when that span holds no value.
double pulseStrength(std::span<const float> env, double fps);

}  // namespace ostinel
