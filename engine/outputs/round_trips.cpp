/*
 * Keeps round trips in a ring under one mutex and halves the shortest of them.
 */
#include "engine/outputs/round_trips.h"

#include <algorithm>
#include <cmath>

namespace ostinel {

void RoundTrips::add(double sec) {
  if (!std::isfinite(sec) || sec < 0) return;
  std::lock_guard lock(mutex_);
  kept_[count_ % keptCount] = sec;
  ++count_;
}

double RoundTrips::oneWaySec() const {
  std::lock_guard lock(mutex_);
  if (count_ == 0) return 0;
  // Before the ring is full, the search stops at count_: the unused slots hold 0 and would win the
  // minimum.
  const auto end = kept_.begin() + static_cast<std::ptrdiff_t>(std::min(count_, keptCount));
  return std::min(*std::min_element(kept_.begin(), end) / 2, maxOneWaySec);
}

}  // namespace ostinel
