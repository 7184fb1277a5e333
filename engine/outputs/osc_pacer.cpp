/*
 * Decides per offer whether tempo and state are due, keeping a separate last value and send time
 * for each.
 */
#include "engine/outputs/osc_pacer.h"

#include <cmath>

#include "common/tempo_rules.h"

namespace ostinel {

OscSends OscPacer::offer(double nowSec, double bpm, FollowState state) {
  OscSends out;
  // A non-finite tempo is skipped and leaves the stored values alone; the state can still go out.
  if (std::isfinite(bpm)) {
    const double v = roundTempo(bpm);
    const bool repeat = bpmSec_ && nowSec - *bpmSec_ >= repeatSec;
    if (repeat || tempoWriteDue(v, sentBpm_, bpmSec_, nowSec)) {
      sentBpm_ = v;
      bpmSec_ = nowSec;
      out.bpm = v;
    }
  }
  if (!sentState_ || *sentState_ != state || nowSec - stateSec_ >= repeatSec) {
    sentState_ = state;
    stateSec_ = nowSec;
    out.state = state;
  }
  return out;
}

}  // namespace ostinel
