#pragma once
// Shared by the Arena tests: waiting for the double to see something, and a port nobody answers on.

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/fake_clock.h"
#include "tools/arena_double/arena_double.h"

namespace ostinel::test {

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

}  // namespace ostinel::test
