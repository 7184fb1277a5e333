#include "engine/outputs/link_phase.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ostinel {

double phaseErrorBeats(double sessionPhase, double musicPhase, double quantum) {
  const double d = std::fmod(sessionPhase - musicPhase, quantum);
  const double wrapped = d < 0 ? d + quantum : d;  // [0, quantum)
  return wrapped >= quantum / 2 ? wrapped - quantum : wrapped;
}

void LinkPhase::restart() {
  nudge_ = 0;
  correcting_ = false;
  lastBeatSec_.reset();
  largeSinceSec_.reset();
}

PhaseAction LinkPhase::step(const PhaseReading& reading) {
  if (!reading.onBeat) {
    // The session keeps its phase at the followed tempo until the grid comes back.
    restart();
    return {};
  }
  const double size = std::abs(reading.errorBeats);
  if (!std::exchange(placed_, true) && size > forceErrorBeats) {
    restart();
    return {0, true};
  }
  if (size > forceErrorBeats) {
    if (!largeSinceSec_) largeSinceSec_ = reading.nowSec;
    if (reading.nowSec - *largeSinceSec_ >= Seconds{forceAfterSec}) {
      restart();
      return {0, true};
    }
  } else {
    largeSinceSec_.reset();
  }
  // Once a beat: a tempo held over the beat, so that the peers see one change a beat at most.
  if (!lastBeatSec_ || *lastBeatSec_ != reading.beatSec) {
    lastBeatSec_ = reading.beatSec;
    if (size > startBeats) correcting_ = true;
    if (size <= doneBeats) correcting_ = false;
    nudge_ = correcting_ ? std::clamp(-reading.errorBeats / correctionBeats, -maxNudge, maxNudge) : 0;
  }
  return {nudge_, false};
}

}  // namespace ostinel
