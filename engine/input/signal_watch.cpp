#include "engine/input/signal_watch.h"

#include <algorithm>
#include <cmath>

#include "common/input_channel.h"

namespace ostinel {

SignalWatch::Change SignalWatch::take(double seconds, float peak) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return Change::none;
  const float magnitude = std::isfinite(peak) ? std::fabs(peak) : 1.0f;
  // The level: a take lands in the tenth it ends in; a long take closes the tenths it spans.
  const double sliceSec = levelWindowSec / slices;
  currentPeak_ = std::max(currentPeak_, magnitude);
  currentSec_ += seconds;
  bool closed = false;
  while (currentSec_ >= sliceSec) {
    slicePeaks_[next_] = currentPeak_;
    next_ = (next_ + 1) % slices;
    currentSec_ -= sliceSec;
    // The tenths after the first that a long take spans are all of this take.
    currentPeak_ = magnitude;
    closed = true;
  }
  if (closed && !(currentSec_ > 0)) currentPeak_ = 0;

  if (!silentPeak(magnitude)) {
    quietSec_ = 0;
    if (noSignal_) {
      noSignal_ = false;
      return Change::back;
    }
    return Change::none;
  }
  quietSec_ += seconds;
  if (!noSignal_ && quietSec_ >= noSignalSec) {
    noSignal_ = true;
    return Change::lost;
  }
  return Change::none;
}

double SignalWatch::levelDbfs() const {
  float peak = currentPeak_;
  for (float p : slicePeaks_) peak = std::max(peak, p);
  return peakDbfs(peak);
}

}  // namespace ostinel
