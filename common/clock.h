#pragma once
// A steady clock behind an interface, so that tests can drive time.

#include <chrono>

namespace ostinel {

/// A monotonic clock reading in seconds (arbitrary origin).
class Clock {
 public:
  virtual ~Clock() = default;
  /// Seconds since an arbitrary fixed origin; never goes backwards.
  virtual double nowSec() const = 0;
};

/// std::chrono::steady_clock in seconds.
class SteadyClock final : public Clock {
 public:
  double nowSec() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
};

}  // namespace ostinel
