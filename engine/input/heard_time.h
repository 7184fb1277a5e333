#pragma once
// Maps the run's sample time base onto the engine's clock: when a sample reached the input.
//
// Threads: the "tempo" thread only (pure).

#include <optional>

namespace ostinel {

/// The offset between a sample's time (seconds on the run's sample time base) and when it was
/// heard (seconds on the engine's clock), smoothed over the capture's delivery jitter and following
/// the drift between the sound card's clock and the engine's.
class HeardTime {
 public:
  /// Share of each new measure taken into the offset.
  static constexpr double smoothing = 0.05;
  /// A measure this far from the offset is a new time base (a gap, a new capture): taken at once, s.
  static constexpr double jumpSec = 0.05;

  /// Takes one measure: the sample at `sampleSec` was heard at `heardSec`.
  void observe(double sampleSec, double heardSec);
  /// When the sample at `sampleSec` was heard (seconds on the engine's clock); none before any measure.
  std::optional<double> heardSec(double sampleSec) const;
  /// The inverse: the sample time heard at `heardSec`; none before any measure.
  std::optional<double> sampleSec(double heardSec) const;

 private:
  std::optional<double> offsetSec_;  // heard minus sample time
};

}  // namespace ostinel
