#pragma once
// The recent round trips of one output's exchanges, and the one-way time to the far end they suggest.
//
// Threads: any; `add` and `oneWaySec` may run on different threads at once.

#include <array>
#include <cstddef>
#include <mutex>

namespace ostinel {

/// Keeps the last `keptCount` round trips, seconds.
class RoundTrips {
 public:
  /// Round trips kept: about the last quarter minute of a running output's exchanges.
  static constexpr std::size_t keptCount = 16;
  /// Largest one-way time believed, s: a path slower than this is a stall, not a distance.
  static constexpr double maxOneWaySec = 0.1;

  /// One answered exchange took `sec` from request to answer.
  void add(double sec);
  /// Half the shortest of the recent round trips, at most `maxOneWaySec`; 0 before any. The
  /// shortest, not the median: most exchanges fetch the composition, whose answer takes the far
  /// end's own work, while what needs the estimate (a WebSocket frame) takes the path alone.
  double oneWaySec() const;

 private:
  mutable std::mutex mutex_;
  std::array<double, keptCount> kept_{};
  std::size_t count_ = 0;  // round trips added so far
};

}  // namespace ostinel
