/*
 * Places drum and pad voices on a grid of eighth notes in a zeroed mono buffer, then sets the
 * level in a last pass over the whole mix. Voices add to what the buffer holds, so hits overlap
 * freely. Each render starts its own noise sequence, which snares and hats draw from in turn, so
 * reordering those calls changes the samples.
 */
#include "tools/demo_track/groove.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "tools/demo_track/voices.h"

namespace ostinel {

std::vector<float> synthesizeGroove(std::span<const GrooveSection> sections, int rateHz) {
  const double rate = rateHz;
  double total = 0;
  for (const auto& s : sections) total += s.bars * 4.0 * 60.0 / s.bpm;
  std::vector<float> out(static_cast<std::size_t>(std::llround(total * rate)), 0.0f);
  Noise noise;
  double t = 0;  // start of the section, seconds
  for (const auto& s : sections) {
    const double eighth = 30.0 / s.bpm;
    const auto eighths = static_cast<long>(std::llround(s.bars * 8.0));
    // Rounds from absolute time, not from a running sample count, so rounding errors never build
    // up over a long section.
    const auto sampleAt = [&](double sec) { return static_cast<std::size_t>(std::llround(sec * rate)); };
    if (s.drums) {
      for (long e = 0; e < eighths; ++e) {
        const std::size_t at = sampleAt(t + static_cast<double>(e) * eighth);
        // Counted from the section's start, so every section opens on the 1; even values are
        // beats, and 2 and 6 are beats 2 and 4.
        const long inBar = e % 8;
        if (inBar % 2 == 0) addKick(out, at, rate);
        if (inBar == 2 || inBar == 6) addSnare(out, at, rate, noise);
        if (inBar % 2 == 1) {
          addHat(out, at, rate, noise, 0.30, 0.05);  // open-ish hat on the off-beat
        } else {
          addHat(out, at, rate, noise, 0.15, 0.012);
        }
      }
    } else {
      // The length is the difference of two rounded positions, so the pad ends exactly where the
      // next section starts.
      addPad(out, sampleAt(t), sampleAt(t + static_cast<double>(eighths) * eighth) - sampleAt(t), rate);
    }
    t += static_cast<double>(eighths) * eighth;
  }
  // Mixed peaks above 1.25 still clip after the scaling.
  for (float& x : out) x = std::clamp(x * 0.8f, -1.0f, 1.0f);
  return out;
}

std::vector<float> synthesizeAccentedGroove(double bpm, int bars, int rateHz) {
  const double rate = rateHz;
  const double eighth = 30.0 / bpm;
  const long eighths = 8L * bars;
  std::vector<float> out(static_cast<std::size_t>(std::llround(static_cast<double>(eighths) * eighth * rate)), 0.0f);
  Noise noise;
  for (long e = 0; e < eighths; ++e) {
    const auto at = static_cast<std::size_t>(std::llround(static_cast<double>(e) * eighth * rate));
    const long inBar = e % 8;
    if (inBar % 2 == 0) addKick(out, at, rate);
    if (inBar == 0) addKick(out, at, rate);  // the accent: the same kick again, in phase
    if (inBar == 2 || inBar == 6) addSnare(out, at, rate, noise);
    addHat(out, at, rate, noise, inBar % 2 == 1 ? 0.30 : 0.15, inBar % 2 == 1 ? 0.05 : 0.012);
  }
  // Scaled as a whole to a peak below full scale, so that the accent stays twice the other kicks.
  float peak = 0;
  for (const float x : out) peak = std::max(peak, std::abs(x));
  // A silent or empty buffer has no peak to divide by.
  if (peak > 0)
    for (float& x : out) x *= 0.9f / peak;
  return out;
}

std::vector<float> synthesizeDemoTrack(int rateHz) {
  // 17 bars at 124 BPM last 32.9 s and 15 at 128 last 28.1 s, about 61 s in all.
  static constexpr std::array<GrooveSection, 3> sections = {{
      {14, 124, true},
      {3, 124, false},
      {15, 128, true},
  }};
  return synthesizeGroove(sections, rateHz);
}

}  // namespace ostinel
