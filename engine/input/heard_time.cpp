/*
 * Keeps one smoothed offset between sample time and the engine's clock, which `observe` updates
 * and the two conversions add or subtract.
 */
#include "engine/input/heard_time.h"

#include <cmath>

namespace ostinel {

void HeardTime::observe(double sampleSec, double heardSec) {
  const double measured = heardSec - sampleSec;
  if (!std::isfinite(measured)) return;
  // From an offset of 1.000 s, a measure of 1.020 moves it to 1.001, while 1.060 replaces it.
  if (!offsetSec_ || std::abs(measured - *offsetSec_) > jumpSec) {
    offsetSec_ = measured;
    return;
  }
  *offsetSec_ += smoothing * (measured - *offsetSec_);
}

std::optional<double> HeardTime::heardSec(double sampleSec) const {
  if (!offsetSec_) return std::nullopt;
  return sampleSec + *offsetSec_;
}

std::optional<double> HeardTime::sampleSec(double heardSec) const {
  if (!offsetSec_) return std::nullopt;
  return heardSec - *offsetSec_;
}

}  // namespace ostinel
