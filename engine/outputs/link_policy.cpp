#include "engine/outputs/link_policy.h"

#include <cmath>

namespace ostinel {

double microsecondStepBpm(double bpm) { return bpm * bpm / 60e6; }

std::optional<double> LinkPolicy::commit(double bpm, double nudge) {
  lastFollowed_ = bpm;
  lastNudge_ = nudge;
  lastCommit_ = bpm * (1 + nudge);
  return lastCommit_;
}

std::optional<double> LinkPolicy::decide(double bpm, const LinkReading& reading, double nudge) {
  // A waiting hand change is the tempo Ostinel stands for until the follower takes it.
  const double own = found_ ? found_->bpm : bpm;
  const double ownNudge = found_ ? 0 : nudge;
  if (!lastPeers_ || *lastPeers_ != reading.peers) {
    // Sessions met or a peer left: a tempo committed before may have been lost in the merge.
    lastPeers_ = reading.peers;
    peersChangedSec_ = reading.nowSec;
    differsSinceSec_.reset();
    return commit(own, ownNudge);
  }
  if (!lastCommit_) return commit(own, ownNudge);

  // Link rounds the beat to whole microseconds: 133.0 reads back as 132.9999.
  const double slack = 2 * microsecondStepBpm(*lastCommit_) + 1e-9;
  const double away = std::abs(reading.sessionBpm - *lastCommit_);
  if (found_) {
    // The peer's hand is still on the knob: its latest tempo is the one to take.
    if (away > slack) {
      lastCommit_ = lastFollowed_ = reading.sessionBpm;
      lastNudge_ = 0;
      found_ = HandChange{reading.sessionBpm, reading.nowSec};
    }
    return std::nullopt;
  }
  if (away > handChangeBpm + slack) {
    // Link updates the tempo a moment before the peer count when sessions merge.
    if (reading.nowSec - peersChangedSec_ < mergeSettleSec) {
      differsSinceSec_.reset();
      return commit(own, ownNudge);
    }
    if (!differsSinceSec_) differsSinceSec_ = reading.nowSec;
    if (reading.nowSec - *differsSinceSec_ < handConfirmSec) return std::nullopt;
    differsSinceSec_.reset();
    lastCommit_ = lastFollowed_ = reading.sessionBpm;
    lastNudge_ = 0;
    found_ = HandChange{reading.sessionBpm, reading.nowSec};
    return std::nullopt;
  }
  differsSinceSec_.reset();
  if (std::abs(bpm - *lastFollowed_) >= commitStepBpm - 1e-9 || nudge != lastNudge_) return commit(bpm, nudge);
  return std::nullopt;
}

std::optional<HandChange> LinkPolicy::takeHandChange() {
  std::optional<HandChange> taken = found_;
  found_.reset();
  return taken;
}

}  // namespace ostinel
