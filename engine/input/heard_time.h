#pragma once
// Maps the run's sample time base onto the engine's clock: when a sample reached the input. The one
// place a time crosses between the two bases.
//
// Threads: the "tempo" thread only (pure).

#include <optional>

#include "common/time_base.h"
#include "tracking/beat_tracker.h"

namespace ostinel {

/// The offset between a sample's time (the run's sample time base) and when it was heard (the
/// engine's clock), smoothed over the capture's delivery jitter and following the drift between the
/// sound card's clock and the engine's.
class HeardTime {
 public:
  /// Share of each new measure taken into the offset.
  static constexpr double smoothing = 0.05;
  /// A measure this far from the offset is a new time base (a gap, a new capture): taken at once, s.
  static constexpr double jumpSec = 0.05;

  /// Takes one measure: the sample at `sample` was heard at `heard`.
  void observe(SampleSec sample, HeardSec heard);
  /// When the sample at `sample` was heard; none before any measure.
  std::optional<HeardSec> heard(SampleSec sample) const;
  /// The inverse: the sample time heard at `heard`; none before any measure.
  std::optional<SampleSec> sample(HeardSec heard) const;
  /// The grid `grid` as heard: its beats moved onto the engine's clock; an empty grid before any
  /// measure or while `grid` has no beat.
  HeardGrid heardGrid(const BeatGrid& grid) const;

 private:
  std::optional<Seconds> offset_;  // heard minus sample time
};

}  // namespace ostinel
