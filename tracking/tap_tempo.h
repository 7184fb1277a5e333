#pragma once
// Tap tempo: taps in, a tempo and the grid's place of the last tap out. Pure; not thread-safe.

#include <cstddef>
#include <optional>
#include <vector>

namespace ostinel {

/// What a group of taps says: the tempo and where the last tap falls in the bar.
struct TapResult {
  double bpm = 0;         ///< from the median interval, rounded to 0.01 BPM
  double lastTapSec = 0;  ///< the last tap, seconds on the caller's clock (a beat of the grid)
  int placeInBar = 1;     ///< the last tap's place in the bar, 1-4 (the group's first tap is the 1)
  std::size_t taps = 0;   ///< taps in the group so far
  bool operator==(const TapResult&) const = default;
};

/// Groups taps and turns each group of `minTaps` or more into a tempo.
class TapTempo {
 public:
  /// A tap this long or longer after the previous one starts a new group, seconds.
  static constexpr double groupGapSec = 2.0;
  /// Taps a group needs before it sets a tempo.
  static constexpr std::size_t minTaps = 4;
  /// Intervals the median is taken over (the newest), so that a long group follows a drift.
  static constexpr std::size_t maxIntervals = 16;

  /// One tap at `sec` seconds (any clock, the same for every tap); the group's result from its
  /// `minTaps`th tap on, none before or when the tempo lies outside 20-500 BPM. A tap earlier
  /// than the previous one starts a new group.
  std::optional<TapResult> tap(double sec);
  /// Taps in the current group.
  std::size_t taps() const { return taps_; }

 private:
  std::optional<double> lastSec_;
  std::size_t taps_ = 0;
  std::vector<double> intervals_;  // the newest, oldest first
};

}  // namespace ostinel
