/*
 * Keeps one smoothed difference between the two time bases: observe feeds it, heard adds it,
 * sample subtracts it and heardGrid shifts a whole beat grid by it.
 */
#include "engine/input/heard_time.h"

#include <cmath>

namespace ostinel {

void HeardTime::observe(SampleSec sample, HeardSec heard) {
  const Seconds measured = heard.time_since_epoch() - sample.time_since_epoch();
  // A NaN would slip past the jump test below and stay in the offset for good.
  if (!std::isfinite(measured.count())) return;
  // With an offset of 10.00 s, a measure of 10.02 moves it to 10.001, while 10.06 replaces it.
  if (!offset_ || std::abs((measured - *offset_).count()) > jumpSec) {
    offset_ = measured;
    return;
  }
  *offset_ += smoothing * (measured - *offset_);
}

std::optional<HeardSec> HeardTime::heard(SampleSec sample) const {
  if (!offset_) return std::nullopt;
  return HeardSec{sample.time_since_epoch() + *offset_};
}

std::optional<SampleSec> HeardTime::sample(HeardSec heard) const {
  if (!offset_) return std::nullopt;
  return SampleSec{heard.time_since_epoch() - *offset_};
}

HeardGrid HeardTime::heardGrid(const BeatGrid& grid) const {
  const std::optional<HeardSec> last = heard(grid.lastBeatSec);
  if (!grid.valid || !last) return HeardGrid{};
  const Seconds shift = last->time_since_epoch() - grid.lastBeatSec.time_since_epoch();
  return retimed(grid, *last, HeardSec{grid.nextBeatSec.time_since_epoch() + shift});
}

}  // namespace ostinel
