/*
 * Keeps the intervals of the current run of taps between calls and derives the tempo from their
 * median, so one uneven tap hardly shifts it.
 */
#include "tracking/tap_tempo.h"

#include <algorithm>
#include <cmath>

#include "common/tempo_rules.h"
#include "tracking/beat_tracker.h"

namespace ostinel {

std::optional<TapResult> TapTempo::tap(double sec) {
  if (!std::isfinite(sec)) return std::nullopt;
  // A repeated time also starts a new group, so no interval is zero when 60 is divided by the
  // median.
  const bool sameGroup = lastSec_ && sec > *lastSec_ && sec - *lastSec_ < groupGapSec;
  if (sameGroup) {
    intervals_.push_back(sec - *lastSec_);
    if (intervals_.size() > maxIntervals) intervals_.erase(intervals_.begin());
    ++taps_;
  } else {
    intervals_.clear();
    taps_ = 1;
  }
  lastSec_ = sec;
  if (taps_ < minTaps) return std::nullopt;

  std::vector<double> sorted = intervals_;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const double median = n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
  const double bpm = roundTempo(60.0 / median);
  if (!isUsableTempo(bpm)) return std::nullopt;
  // Uses taps_ because intervals_ stops growing at 16: tap 18 gives 17 % 4 + 1 = 2.
  return TapResult{bpm, sec, static_cast<int>((taps_ - 1) % beatsPerBar) + 1, taps_};
}

}  // namespace ostinel
