#include "tools/demo_track/groove.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace ostinel {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// xorshift32: the same noise on every machine.
class Noise {
 public:
  float next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(static_cast<double>(state_) / 2147483648.0 - 1.0);
  }

 private:
  std::uint32_t state_ = 0x9e3779b9u;
};

void addAt(std::vector<float>& out, std::size_t at, std::size_t i, double v) {
  if (at + i < out.size()) out[at + i] += static_cast<float>(v);
}

// Sine whose pitch falls from 150 Hz to 48 Hz, with a click at the start.
void kick(std::vector<float>& out, std::size_t at, double rate) {
  const auto len = static_cast<std::size_t>(0.35 * rate);
  double phase = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f = 48.0 + 102.0 * std::exp(-t / 0.03);
    phase += kTwoPi * f / rate;
    const double env = std::exp(-t / 0.09);
    const double click = std::exp(-t / 0.002) * 0.3;
    addAt(out, at, i, 0.85 * env * std::sin(phase) + click);
  }
}

// Noise burst over a 185 Hz body.
void snare(std::vector<float>& out, std::size_t at, double rate, Noise& noise) {
  const auto len = static_cast<std::size_t>(0.22 * rate);
  for (std::size_t i = 0; i < len; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double body = 0.35 * std::exp(-t / 0.04) * std::sin(kTwoPi * 185.0 * t);
    const double rattle = 0.45 * std::exp(-t / 0.06) * noise.next();
    addAt(out, at, i, body + rattle);
  }
}

// High-passed noise tick (first difference of white noise).
void hat(std::vector<float>& out, std::size_t at, double rate, Noise& noise, double level,
         double decay) {
  const auto len = static_cast<std::size_t>(std::min(0.3, decay * 6) * rate);
  float prev = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const double t = static_cast<double>(i) / rate;
    const float n = noise.next();
    addAt(out, at, i, level * std::exp(-t / decay) * static_cast<double>(n - prev) * 0.5);
    prev = n;
  }
}

// A minor chord that swells and fades over the section.
void pad(std::vector<float>& out, std::size_t at, std::size_t len, double rate) {
  constexpr std::array<double, 4> freqs = {110.0, 220.0, 261.63, 329.63};
  for (std::size_t i = 0; i < len; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double x = static_cast<double>(i) / static_cast<double>(len);
    const double env = 0.18 * std::sin(std::numbers::pi * x);
    double v = 0;
    for (double f : freqs) v += std::sin(kTwoPi * f * t);
    addAt(out, at, i, env * v / static_cast<double>(freqs.size()));
  }
}

}  // namespace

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
    const auto sampleAt = [&](double sec) { return static_cast<std::size_t>(std::llround(sec * rate)); };
    if (s.drums) {
      for (long e = 0; e < eighths; ++e) {
        const std::size_t at = sampleAt(t + static_cast<double>(e) * eighth);
        const long inBar = e % 8;
        if (inBar % 2 == 0) kick(out, at, rate);
        if (inBar == 2 || inBar == 6) snare(out, at, rate, noise);
        if (inBar % 2 == 1) {
          hat(out, at, rate, noise, 0.30, 0.05);  // open-ish hat on the off-beat
        } else {
          hat(out, at, rate, noise, 0.15, 0.012);
        }
      }
    } else {
      pad(out, sampleAt(t), sampleAt(t + static_cast<double>(eighths) * eighth) - sampleAt(t),
          rate);
    }
    t += static_cast<double>(eighths) * eighth;
  }
  for (float& x : out) x = std::clamp(x * 0.8f, -1.0f, 1.0f);
  return out;
}

std::vector<float> synthesizeDemoTrack(int rateHz) {
  static constexpr std::array<GrooveSection, 3> sections = {{
      {14, 124, true},
      {3, 124, false},
      {15, 128, true},
  }};
  return synthesizeGroove(sections, rateHz);
}

}  // namespace ostinel
