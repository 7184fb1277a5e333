#include "engine/outputs/resync_point.h"

#include <algorithm>
#include <cmath>

#include "tracking/tracker.h"

namespace ostinel {

ResyncPoint resyncPointAt(double pressedSec, const BeatGrid& grid, FollowState state) {
  ResyncPoint at{pressedSec, std::nullopt, 0};
  if (!beatUsable(grid, state) || !(grid.periodSec > 0) || !std::isfinite(pressedSec)) return at;
  // The grid runs on from its latest beat: the press lies within half a beat of one of its beats.
  const double k = std::round((pressedSec - grid.lastBeatSec) / grid.periodSec);
  at.oneSec = grid.lastBeatSec + k * grid.periodSec;
  at.periodSec = grid.periodSec;
  return at;
}

ResyncPoint resyncPointOnOne(double nowSec, const BeatGrid& grid, FollowState state) {
  ResyncPoint at{nowSec, std::nullopt, 0};
  if (!beatUsable(grid, state) || !(grid.periodSec > 0) || !std::isfinite(nowSec)) return at;
  at.oneSec = grid.lastBeatSec - (std::clamp(grid.placeInBar, 1, beatsPerBar) - 1) * grid.periodSec;
  at.periodSec = grid.periodSec;
  return at;
}

}  // namespace ostinel
