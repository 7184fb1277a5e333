/*
 * Mixes synthesized drum hits and a chord into a mono buffer that the caller owns. Each voice
 * computes its samples from the time since its own start and sums them in through addAt, so voices
 * may overlap and nothing here limits the total. The snare and the hat draw from the caller's
 * Noise, so the order of calls decides which values each one gets.
 */
#include "tools/demo_track/voices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ostinel {
namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

// Drops what falls past the end: a late hit loses its tail and the buffer never grows.
void addAt(std::vector<float>& out, std::size_t at, std::size_t i, double v) {
  if (at + i < out.size()) out[at + i] += static_cast<float>(v);
}

}  // namespace

// Sine whose pitch falls from 150 Hz to 48 Hz, with a click at the start.
void addKick(std::vector<float>& out, std::size_t at, double rate) {
  const auto len = static_cast<std::size_t>(0.35 * rate);
  double phase = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f = 48.0 + 102.0 * std::exp(-t / 0.03);
    // The pitch changes with every sample, so the phase is accumulated; sin(2 pi f t) would bend
    // the sweep.
    phase += twoPi * f / rate;
    const double env = std::exp(-t / 0.09);
    const double click = std::exp(-t / 0.002) * 0.3;
    addAt(out, at, i, 0.85 * env * std::sin(phase) + click);
  }
}

// Noise burst over a 185 Hz body.
void addSnare(std::vector<float>& out, std::size_t at, double rate, Noise& noise) {
  const auto len = static_cast<std::size_t>(0.22 * rate);
  for (std::size_t i = 0; i < len; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double body = 0.35 * std::exp(-t / 0.04) * std::sin(twoPi * 185.0 * t);
    const double rattle = 0.45 * std::exp(-t / 0.06) * noise.next();
    addAt(out, at, i, body + rattle);
  }
}

// High-passed noise tick (first difference of white noise).
void addHat(std::vector<float>& out, std::size_t at, double rate, Noise& noise, double level, double decay) {
  // A decay of 0.03 s runs for 0.18 s; from 0.05 s up the 0.3 s cap holds.
  const auto len = static_cast<std::size_t>(std::min(0.3, decay * 6) * rate);
  float prev = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const double t = static_cast<double>(i) / rate;
    const float n = noise.next();
    // Two values in [-1, 1) differ by less than 2, so the half keeps the tick within `level`.
    addAt(out, at, i, level * std::exp(-t / decay) * static_cast<double>(n - prev) * 0.5);
    prev = n;
  }
}

// A minor chord that swells and fades over the section.
void addPad(std::vector<float>& out, std::size_t at, std::size_t len, double rate) {
  constexpr std::array<double, 4> freqs = {110.0, 220.0, 261.63, 329.63};
  for (std::size_t i = 0; i < len; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double x = static_cast<double>(i) / static_cast<double>(len);
    const double env = 0.18 * std::sin(std::numbers::pi * x);
    double v = 0;
    for (double f : freqs) v += std::sin(twoPi * f * t);
    addAt(out, at, i, env * v / static_cast<double>(freqs.size()));
  }
}

}  // namespace ostinel
