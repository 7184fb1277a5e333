#pragma once
// A token bucket: at most `burst` events at once and `perSec` a second after that. Pure value, one
// thread (its owner's).

#include <algorithm>

namespace ostinel {

/// Lets events through at a bounded rate; time is the caller's steady seconds.
class RateBound {
 public:
  /// Starts full: `burst` events may pass at once.
  RateBound(double perSec, double burst) : perSec_(perSec), burst_(burst), tokens_(burst) {}

  /// Whether one event at `nowSec` passes (and is counted); false once the bucket is empty.
  bool admit(double nowSec) {
    if (lastSec_ >= 0 && nowSec > lastSec_) tokens_ = std::min(burst_, tokens_ + (nowSec - lastSec_) * perSec_);
    if (lastSec_ < 0 || nowSec > lastSec_) lastSec_ = nowSec;
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }

 private:
  double perSec_;
  double burst_;
  double tokens_;
  double lastSec_ = -1;
};

}  // namespace ostinel
