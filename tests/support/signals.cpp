/*
 * Builds seeded noise and a one-section drum groove for tests.
 */
#include "tests/support/signals.h"

#include <cmath>
#include <random>
#include <span>

#include "tools/demo_track/groove.h"

namespace ostinel::test {

std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> out(n);
  for (float& v : out) v = dist(gen);
  return out;
}

std::vector<float> groove(double seconds, double bpm, int rateHz) {
  // A four-beat bar lasts 240 / bpm seconds: 20 s at 120 BPM gives 10 bars.
  const GrooveSection s{std::round(seconds * bpm / 240.0), bpm, true};
  return synthesizeGroove(std::span(&s, 1), rateHz);
}

}  // namespace ostinel::test
