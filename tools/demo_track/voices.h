#pragma once
// Drum and pad voices shared by the demo track and the beat test material.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostinel {

/// xorshift32 noise in [-1, 1): the same sequence on every machine.
class Noise {
 public:
  /// Next value of the sequence.
  float next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(static_cast<double>(state_) / 2147483648.0 - 1.0);
  }

 private:
  std::uint32_t state_ = 0x9e3779b9u;
};

/// Adds a kick (sine falling from 150 Hz to 48 Hz, with a click) at sample `at` of `out`.
void addKick(std::vector<float>& out, std::size_t at, double rateHz);
/// Adds a snare (noise burst over a 185 Hz body) at sample `at`.
void addSnare(std::vector<float>& out, std::size_t at, double rateHz, Noise& noise);
/// Adds a hat (high-passed noise tick) of peak `level` and decay `decaySec` at sample `at`.
void addHat(std::vector<float>& out, std::size_t at, double rateHz, Noise& noise, double level, double decaySec);
/// Adds a minor chord of `len` samples that swells and fades, from sample `at`.
void addPad(std::vector<float>& out, std::size_t at, std::size_t len, double rateHz);

}  // namespace ostinel
