#pragma once
// The WebSocket side of `Arena::trigger`, kept behind a small interface so that only one
// translation unit includes Boost.Beast.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "arena/arena.h"

namespace ostinel::detail {

/// One short-lived WebSocket connection's work: where to connect, what to send, when to close.
struct WsPress {
  std::string host;                 ///< host name or address to connect to (IPv6 without brackets)
  std::string port;                 ///< decimal port
  std::string hostHeader;           ///< Host header of the handshake, always with ":port"
  std::string target;               ///< request target, "/api/v1"
  std::vector<std::string> frames;  ///< text frames, sent in order once the handshake completes
  double closeAfterSec = 1.0;       ///< close with code 1000 this long after the frames are due
  /// The frames wait until then once the handshake is done, so that only their own trip is left
  /// (none: they go at once).
  std::optional<std::chrono::steady_clock::time_point> framesAt;
};

/// Runs presses on one background thread. Each step (resolve and connect, handshake, sends, close)
/// is bounded by `stepTimeoutSec` (the wait for `framesAt` is no step); at most `maxPending` presses are in flight at
/// once.
class WsTrigger {
 public:
  /// Step time limit in seconds.
  static constexpr double stepTimeoutSec = arenaTimeoutSec;
  /// Presses beyond this many in flight are dropped.
  static constexpr int maxPending = 16;

  WsTrigger();
  /// Returns at once; presses still in flight finish on their own within their bounds.
  ~WsTrigger();
  WsTrigger(const WsTrigger&) = delete;
  WsTrigger& operator=(const WsTrigger&) = delete;

  /// Queues the press and returns at once; false if it was dropped (too many in flight).
  bool send(WsPress press);

 private:
  struct Worker;
  std::mutex mutex_;  // guards worker_ creation
  std::shared_ptr<Worker> worker_;
};

}  // namespace ostinel::detail
