// MIDI clock figures on a private JACK server (dummy backend, 48 kHz, 1024-frame periods): a receiver client
// records the clock while the output follows a steady synthetic grid at each tempo.
//
// Prints, per tempo, after the Start: the clock's spacing (frames, shortest and longest: the jitter),
// the worst tempo error over any 8 beats (in frames at the nominal rate, and in seconds on steady_clock
// through the server's own time of each period), the phase of each beat's first clock against the
// grid (median and worst, ms), and the process callback's worst time.
//
// Usage: midi_clock_probe [SECONDS_PER_TEMPO] (default 30)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "engine/outputs/midi_clock_output.h"
#include "tests/support/private_jack.h"

namespace {

using namespace ostinel;
using namespace std::chrono_literals;

double steadyNow() { return SteadyClock().nowSec(); }

Offer gridOffer(double nowSec, double bpm, double oneSec) {
  const double period = 60 / bpm;
  const double beats = std::floor((nowSec - 0.05 - oneSec) / period);
  const long place = ((static_cast<long>(beats) % 4) + 4) % 4;
  Offer offer{.bpm = bpm, .state = FollowState::locked};
  offer.beat = HeardGrid{.valid = true,
                         .lastBeatSec = heardAt(oneSec + beats * period),
                         .nextBeatSec = heardAt(oneSec + (beats + 1) * period),
                         .periodSec = period,
                         .confidence = 0.9,
                         .placeInBar = static_cast<int>(place) + 1,
                         .confident = true};
  return offer;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
  test::PrivateJack jack;
  if (!jack.ok()) {
    std::fprintf(stderr, "no private jackd\n");
    return 1;
  }
  const double rate = test::PrivateJack::rateHz;
  std::printf("%6s %9s %9s %13s %13s %10s %10s %13s %12s %12s %6s\n", "BPM", "gap min", "gap max", "8-beat err f",
              "8-beat err s", "phase med", "phase max", "process max", "wobble", "rate", "xruns");
  for (const double bpm : {120.0, 128.0, 174.0}) {
    auto receiver = std::make_unique<test::MidiReceiver>();
    MidiClockOutput output({"receiver:in"}, std::make_shared<SteadyClock>());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!output.connected() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    const double oneSec = steadyNow() + 1;
    const double end = steadyNow() + seconds;
    while (steadyNow() < end) {
      output.offer(gridOffer(steadyNow(), bpm, oneSec));
      std::this_thread::sleep_for(20ms);
    }
    output.stop();
    std::this_thread::sleep_for(300ms);

    std::vector<std::int64_t> clocks;
    bool started = false;
    for (const auto& m : receiver->messages()) {
      if (m.bytes[0] == 0xFA) started = true;
      if (started && m.bytes[0] == 0xF8) clocks.push_back(m.frame);
    }
    if (clocks.size() < 24 * 9) {
      std::printf("%6.1f no Start or too few clocks (%zu)\n", bpm, clocks.size());
      continue;
    }
    std::int64_t gapMin = INT64_MAX;
    std::int64_t gapMax = 0;
    for (std::size_t i = 1; i < clocks.size(); ++i) {
      gapMin = std::min(gapMin, clocks[i] - clocks[i - 1]);
      gapMax = std::max(gapMax, clocks[i] - clocks[i - 1]);
    }
    const double period = 60 / bpm;
    double errFrames = 0;
    double errSec = 0;
    std::vector<double> phases;
    for (std::size_t i = 0; i + 8 * 24 < clocks.size(); i += 24) {
      const double frames = static_cast<double>(clocks[i + 8 * 24] - clocks[i]);
      errFrames = std::max(errFrames, std::abs(8 * 60 * rate / frames - bpm));
      const double a = *receiver->steadySecOf(static_cast<double>(clocks[i]));
      const double b = *receiver->steadySecOf(static_cast<double>(clocks[i + 8 * 24]));
      errSec = std::max(errSec, std::abs(8 * 60 / (b - a) - bpm));
    }
    for (std::size_t i = 0; i < clocks.size(); i += 24) {
      const double at = *receiver->steadySecOf(static_cast<double>(clocks[i]));
      phases.push_back(std::abs(at - (oneSec + std::round((at - oneSec) / period) * period)));
    }
    // The server's time of its frames against a straight line over the run: how much it wobbles.
    const double f0 = static_cast<double>(clocks.front());
    const double f1 = static_cast<double>(clocks.back());
    const double t0 = *receiver->steadySecOf(f0);
    const double slope = (*receiver->steadySecOf(f1) - t0) / (f1 - f0);
    double wobble = 0;
    for (double f = f0; f < f1; f += 256)
      wobble = std::max(wobble, std::abs(*receiver->steadySecOf(f) - (t0 + (f - f0) * slope)));
    std::printf("%6.1f %9lld %9lld %13.5f %13.5f %10.4f %10.4f %10.1f us %9.3f ms %8.0f ppm %5d\n", bpm,
                static_cast<long long>(gapMin), static_cast<long long>(gapMax), errFrames, errSec, median(phases) * 1e3,
                *std::max_element(phases.begin(), phases.end()) * 1e3, output.worstProcessSec() * 1e6, wobble * 1e3,
                (slope * rate - 1) * 1e6, receiver->xruns());
  }
  return 0;
}
