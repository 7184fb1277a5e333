#pragma once
// A resync press and the 1 it chooses on the beat grid.
//
// Threads: plain values and a pure function, any thread.

#include <optional>

#include "tracking/beat_tracker.h"
#include "tracking/follower.h"

namespace ostinel {

/// A resync press and the 1 it chose.
struct ResyncPoint {
  double pressedSec = 0;         ///< the press, seconds on the engine's clock
  std::optional<double> oneSec;  ///< the grid's beat nearest the press (within half a beat) that became the
                                 ///< 1, when it reached the input (engine's clock); none without a usable grid
  double periodSec = 0;          ///< the grid's beat period then, s (0 without a grid)
  /// Where the bar begins: the chosen 1, else the press.
  double barSec() const { return oneSec.value_or(pressedSec); }
  bool operator==(const ResyncPoint&) const = default;
};

/// The resync of a press at `pressedSec` on `grid` (heard times) while the follower is in `state`:
/// the grid's beat nearest the press becomes the 1 when the grid is usable, else the press stands alone.
ResyncPoint resyncPointAt(double pressedSec, const BeatGrid& grid, FollowState state);

/// The resync onto the grid's own 1 (the bar's 1 as the grid has it, found from the music) at
/// `nowSec`: its latest 1 when the grid is usable, else the moment alone.
ResyncPoint resyncPointOnOne(double nowSec, const BeatGrid& grid, FollowState state);

}  // namespace ostinel
