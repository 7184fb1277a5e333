#pragma once
// Test signals: white noise and a steady drum groove, the same for the same arguments.

#include <cstddef>
#include <vector>

namespace ostinel::test {

/// `n` samples of white noise in [-1, 1), the same for the same seed.
std::vector<float> noise(std::size_t n, unsigned seed);

/// A steady drum groove of about `seconds` at `bpm` (whole bars of the demo track's groove), mono at `rateHz`.
std::vector<float> groove(double seconds, double bpm, int rateHz);

}  // namespace ostinel::test
