/*
 * Keeps the start times of exchanges in flight and of the earliest failure under one lock, and
 * derives the silence from them on demand.
 */
#include "engine/outputs/exchange_health.h"

#include <algorithm>

namespace ostinel {

void ExchangeHealth::started(double startedSec) {
  std::lock_guard lock(mutex_);
  waiting_.push_back(startedSec);
}

void ExchangeHealth::finished(double startedSec, bool answered) {
  std::lock_guard lock(mutex_);
  // Equal start times are interchangeable, so one entry goes per finish.
  if (auto it = std::find(waiting_.begin(), waiting_.end(), startedSec); it != waiting_.end()) waiting_.erase(it);
  if (answered) {
    unansweredSince_.reset();
  } else if (!unansweredSince_ || startedSec < *unansweredSince_) {
    // Exchanges can end out of order: failures begun at 12 then 10 leave 10.
    unansweredSince_ = startedSec;
  }
}

OutputHealth ExchangeHealth::at(double nowSec) const {
  std::lock_guard lock(mutex_);
  std::optional<double> since = unansweredSince_;
  if (!waiting_.empty()) {
    const double oldest = *std::min_element(waiting_.begin(), waiting_.end());
    // Begun at 10.0, an exchange counts from 11.0 on, as already 1 s silent.
    if (nowSec - oldest >= patienceSec && (!since || oldest < *since)) since = oldest;
  }
  if (!since) return {};
  return {false, std::max(0.0, nowSec - *since)};
}

}  // namespace ostinel
