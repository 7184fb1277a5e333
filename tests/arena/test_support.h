#pragma once
// Shared by the Arena tests: a clock the test drives, and waiting for the double to see something.

#include <atomic>
#include <chrono>
#include <thread>

#include <string>

#include "arena/clock.h"
#include "tools/arena_double/arena_double.h"

namespace ostinel::testing {

/// A steady clock that moves only when told, in seconds.
class FakeClock final : public Clock {
 public:
  double nowSec() const override { return now_.load(); }
  void advance(double seconds) { now_.store(now_.load() + seconds); }

 private:
  std::atomic<double> now_{1000.0};
};

/// Polls `done` until it holds or `timeoutSec` of wall clock have passed; true if it held.
template <class F>
bool waitUntil(F done, double timeoutSec = 5.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSec);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

/// A loopback port on which nothing listens (a double's port after it has stopped).
inline std::string closedHost() {
  ArenaDouble gone;
  return gone.host();
}

}  // namespace ostinel::testing
