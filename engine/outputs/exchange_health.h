#pragma once
// Answering or silent: an output's health from the start and end of its network exchanges.
//
// Threads: any; `started`, `finished` and `at` may run on different threads at once.

#include <mutex>
#include <optional>
#include <vector>

namespace ostinel {

/// Whether a far end answers; plain value, copied across threads.
struct OutputHealth {
  bool answering = true;  ///< its last exchange was answered, and none has waited `patienceSec` or more
  double silentSec = 0;   ///< while not answering: seconds since the first unanswered exchange began
  bool operator==(const OutputHealth&) const = default;
};

/// Tracks exchanges by their start times (seconds on one clock).
class ExchangeHealth {
 public:
  /// An exchange that takes this long without an answer already counts as unanswered, seconds.
  static constexpr double patienceSec = 1.0;

  /// An exchange began at `startedSec`.
  void started(double startedSec);
  /// The exchange that began at `startedSec` ended, answered or not.
  void finished(double startedSec, bool answered);
  /// Health at `nowSec`: silent since the first unanswered exchange after the last answer, or
  /// since the oldest exchange still waiting `patienceSec` or more.
  OutputHealth at(double nowSec) const;

 private:
  mutable std::mutex mutex_;
  std::vector<double> waiting_;            // start times of exchanges in flight
  std::optional<double> unansweredSince_;  // start of the first unanswered one since the last answer
};

}  // namespace ostinel
