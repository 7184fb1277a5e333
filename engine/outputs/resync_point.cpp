#include "engine/outputs/resync_point.h"

#include <algorithm>
#include <cmath>

#include "tracking/tracker.h"

namespace ostinel {

ResyncPoint resyncPointAt(HeardSec pressed, const HeardGrid& grid, FollowState state) {
  ResyncPoint at{pressed, std::nullopt, 0};
  if (!beatUsable(grid, state) || !(grid.periodSec > 0) || !std::isfinite(secondsOf(pressed))) return at;
  // The grid runs on from its latest beat: the press lies within half a beat of one of its beats.
  const double k = std::round((pressed - grid.lastBeatSec).count() / grid.periodSec);
  at.oneSec = grid.lastBeatSec + Seconds{k * grid.periodSec};
  at.periodSec = grid.periodSec;
  return at;
}

ResyncPoint resyncPointOnOne(HeardSec now, const HeardGrid& grid, FollowState state) {
  ResyncPoint at{now, std::nullopt, 0};
  if (!beatUsable(grid, state) || !(grid.periodSec > 0) || !std::isfinite(secondsOf(now))) return at;
  at.oneSec = grid.lastBeatSec - Seconds{(std::clamp(grid.placeInBar, 1, beatsPerBar) - 1) * grid.periodSec};
  at.periodSec = grid.periodSec;
  return at;
}

}  // namespace ostinel
