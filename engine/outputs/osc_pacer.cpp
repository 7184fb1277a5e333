/*
 * Picks what goes out for one offer: tempo, state and level are each checked against the value and
 * time last returned. Whatever is returned is recorded as sent at once.
 */
#include "engine/outputs/osc_pacer.h"

#include <cmath>
#include <limits>

#include "common/tempo_rules.h"

namespace ostinel {

OscSends OscPacer::offer(double nowSec, double bpm, FollowState state) {
  // The NaN level fails the finite check, so this form sends none.
  return offer(nowSec, bpm, state, false, std::numeric_limits<double>::quiet_NaN());
}

OscSends OscPacer::offer(double nowSec, double bpm, FollowState state, bool noSignal, double levelDbfs) {
  OscSends out;
  if (std::isfinite(bpm)) {
    const double v = roundTempo(bpm);
    const bool repeat = bpmSec_ && nowSec - *bpmSec_ >= repeatSec;
    if (repeat || tempoWriteDue(v, sentBpm_, bpmSec_, nowSec)) {
      sentBpm_ = v;
      bpmSec_ = nowSec;
      out.bpm = v;
    }
  }
  if (!sentState_ || *sentState_ != state || sentNoSignal_ != noSignal || nowSec - stateSec_ >= repeatSec) {
    sentState_ = state;
    sentNoSignal_ = noSignal;
    stateSec_ = nowSec;
    out.state = state;
    out.noSignal = noSignal;
  }
  if (std::isfinite(levelDbfs)) {
    const double v = std::round(levelDbfs * 10) / 10;
    // Measured from the level last sent, so slow drift adds up: after -12.0, -12.4 waits for the
    // repeat, -12.5 goes once 0.1 s has passed.
    const bool moved = !sentLevel_ || (std::abs(v - *sentLevel_) >= levelStepDb && nowSec - levelSec_ >= levelEverySec);
    if (moved || nowSec - levelSec_ >= repeatSec) {
      sentLevel_ = v;
      levelSec_ = nowSec;
      out.levelDbfs = v;
    }
  }
  return out;
}

}  // namespace ostinel
