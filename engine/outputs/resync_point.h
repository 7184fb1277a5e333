#pragma once
// A resync press and the 1 it chooses on the beat grid.
//
// Threads: plain values and a pure function, any thread.

#include <optional>

#include "common/time_base.h"

#include "tracking/beat_tracker.h"
#include "tracking/follower.h"

namespace ostinel {

/// A resync press and the 1 it chose.
struct ResyncPoint {
  HeardSec pressedSec;             ///< the press
  std::optional<HeardSec> oneSec;  ///< the grid's beat nearest the press (within half a beat) that became the
                                   ///< 1; none without a usable grid
  double periodSec = 0;            ///< the grid's beat period then, s (0 without a grid)
  /// Where the bar begins: the chosen 1, else the press.
  HeardSec barSec() const { return oneSec.value_or(pressedSec); }
  bool operator==(const ResyncPoint&) const = default;
};

/// The resync of a press at `pressed` on `grid` while the follower is in `state`: the grid's beat
/// nearest the press becomes the 1 when the grid is usable, else the press stands alone.
ResyncPoint resyncPointAt(HeardSec pressed, const HeardGrid& grid, FollowState state);

/// The resync onto the grid's own 1 (the bar's 1 as the grid has it, found from the music) at
/// `now`: its latest 1 when the grid is usable, else the moment alone.
ResyncPoint resyncPointOnOne(HeardSec now, const HeardGrid& grid, FollowState state);

}  // namespace ostinel
