#include "engine/outputs/osc_beats.h"

#include <algorithm>
#include <cmath>

#include "tracking/beat_tracker.h"

namespace ostinel {

void OscBeats::count(const HeardGrid& grid) {
  const double lastSec = secondsOf(grid.lastBeatSec);
  if (restartOne_) {
    // The latest beat's place counted from the chosen 1 (the one itself may still be to come).
    const double n = std::round((grid.lastBeatSec - *restartOne_).count() / grid.periodSec);
    bar_ = static_cast<long>(std::floor(n / beatsPerBar)) + 1;
    latestSec_ = lastSec;
    restartOne_.reset();
    return;
  }
  // The same beat, moved a little as the heard-time mapping is refined.
  if (latestSec_ && lastSec <= *latestSec_ + grid.periodSec / 2) return;
  if (!latestSec_)
    bar_ = 1;
  else if (grid.placeInBar == 1)
    ++bar_;
  latestSec_ = lastSec;
}

std::optional<OscBeat> OscBeats::offer(HeardSec now, const Offer& offer) {
  const double nowSec = secondsOf(now);
  const HeardGrid& grid = offer.beat;
  const bool usable = grid.valid && grid.periodSec > 0 && std::isfinite(secondsOf(grid.lastBeatSec));
  if (usable) count(grid);
  // Once its send time has come, the beat handed last is the worker's: it is never picked again.
  if (handed_ && handed_->sendSec <= now) {
    committedSec_ = secondsOf(handed_->beatSec);
    handed_.reset();
  }
  if (!usable || !offer.onBeat()) {
    handed_.reset();
    return std::nullopt;
  }
  const double period = grid.periodSec;
  // Candidates: the latest beat (it may still be due with a negative offset), then the grid's
  // next beats, at most a bar ahead of the latest; the first neither sent nor late is picked.
  for (int k = 0; k <= beatsPerBar; ++k) {
    const double beatSec = secondsOf(k == 0 ? grid.lastBeatSec : grid.nextBeatSec + Seconds{(k - 1) * period});
    const double sendSec = beatSec - offsetSec_;
    if (committedSec_ && beatSec <= *committedSec_ + period / 2) continue;
    if (sendSec < nowSec - lateSec) continue;
    const long fromOne = std::clamp(grid.placeInBar, 1, beatsPerBar) - 1 + k;  // k beats after the latest
    OscBeat beat;
    beat.beatSec = heardAt(beatSec);
    beat.sendSec = heardAt(sendSec);
    beat.placeInBar = static_cast<int>(fromOne % beatsPerBar) + 1;
    beat.bar = static_cast<int>(bar_ + fromOne / beatsPerBar);
    const bool same = handed_ && std::abs(beatSec - secondsOf(handed_->beatSec)) < period / 2;
    beat.number = same ? handed_->number : ++numbers_;
    handed_ = beat;
    return beat;
  }
  handed_.reset();
  return std::nullopt;
}

}  // namespace ostinel
