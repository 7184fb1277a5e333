#pragma once
// A clock the test drives.

#include <atomic>

#include "common/clock.h"

namespace ostinel::test {

/// A steady clock that moves only when told, in seconds; readable from any thread.
class FakeClock final : public Clock {
 public:
  double nowSec() const override { return now_.load(); }
  void advance(double seconds) { now_.store(now_.load() + seconds); }

 private:
  std::atomic<double> now_{1000.0};
};

}  // namespace ostinel::test
