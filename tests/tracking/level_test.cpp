// The beat's level found from the harmony with the range found from the music.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "tools/demo_track/voices.h"
#include "tracking/tracker.h"

namespace ostinel {
namespace {

constexpr double rateHz = 44100;
constexpr double leadInSec = 0.3137;
constexpr std::size_t stepSamples = 882;  // 20 ms

// A song whose drums read as well at twice its tempo: the same kick and hat on every eighth;
// with `chords`, a triad held through each bar (C, A minor, F, G), so the harmony changes once
// in every four beats. With `pickup`, one eighth of drums comes before the first bar, so that
// the eighths' count starts on the other side of the beat.
struct Song {
  std::vector<float> samples;
  std::vector<double> beats;  // every beat, s
};

enum class Drums {
  eighths,     // the same kick and hat on every eighth
  triplet,     // kick on 1 and 3, claps on 2 and 4, hats on every triplet eighth, every other one loud
  sixteenths,  // the same kick and hat on every sixteenth; a pickup is then one sixteenth
};

Song render(double bpm, int bars, bool chords, bool pickup = false, Drums drums = Drums::eighths) {
  Song s;
  const double beatSec = 60.0 / bpm;
  const double pickupSec = drums == Drums::sixteenths ? beatSec / 4 : beatSec / 2;
  const double startSec = leadInSec + (pickup ? pickupSec : 0);
  s.samples.assign(static_cast<std::size_t>((startSec + bars * 4 * beatSec + 1) * rateHz), 0.0f);
  Noise noise;
  const auto at = [&](double sec) { return static_cast<std::size_t>(std::llround(sec * rateHz)); };
  if (pickup) {
    addKick(s.samples, at(leadInSec), rateHz);
    addHat(s.samples, at(leadInSec), rateHz, noise, 0.3, 0.02);
  }
  // Root, third and fifth of each bar's chord, MIDI notes.
  const int progression[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
  for (int bar = 0; bar < bars; ++bar) {
    const double barSec = startSec + bar * 4 * beatSec;
    for (int b = 0; b < 4; ++b) {
      const double t = barSec + b * beatSec;
      s.beats.push_back(t);
      if (drums == Drums::sixteenths) {
        for (int q = 0; q < 4; ++q) {
          addKick(s.samples, at(t + q * beatSec / 4), rateHz);
          addHat(s.samples, at(t + q * beatSec / 4), rateHz, noise, 0.3, 0.02);
        }
      } else if (drums == Drums::eighths) {
        for (double eighth : {t, t + beatSec / 2}) {
          addKick(s.samples, at(eighth), rateHz);
          addHat(s.samples, at(eighth), rateHz, noise, 0.3, 0.02);
        }
      } else {
        for (int third = 0; third < 3; ++third) {
          const double u = t + third * beatSec / 3;
          const bool accent = (3 * b + third) % 2 == 0;
          if (third == 0 && b % 2 == 0) addKick(s.samples, at(u), rateHz);
          if (third == 0 && b % 2 == 1) addSnare(s.samples, at(u), rateHz, noise);
          addHat(s.samples, at(u), rateHz, noise, accent ? 0.9 : 0.2, 0.08);
        }
      }
    }
    if (!chords) continue;
    if (drums == Drums::sixteenths) {
      // Over sixteenths the bar's chord is played as an arpeggio, a note on each eighth that
      // swells in: the notes change on the eighths with no attack to hear there.
      const auto len = static_cast<std::size_t>(beatSec / 2 * rateHz);
      for (int e = 0; e < 8; ++e) {
        const int note = progression[bar % 4][e % 3];
        const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        const std::size_t from = at(barSec + e * beatSec / 2);
        for (std::size_t k = 0; k < len && from + k < s.samples.size(); ++k) {
          const double t = static_cast<double>(k) / rateHz;
          const double env = std::sin(std::numbers::pi * static_cast<double>(k) / static_cast<double>(len));
          s.samples[from + k] += static_cast<float>(0.15 * env * std::sin(2 * std::numbers::pi * hz * t));
        }
      }
      continue;
    }
    const std::size_t from = at(barSec);
    const auto len = static_cast<std::size_t>(4 * beatSec * rateHz);
    for (int note : progression[bar % 4]) {
      const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
      for (std::size_t k = 0; k < len && from + k < s.samples.size(); ++k) {
        const double t = static_cast<double>(k) / rateHz;
        const double env = std::min(1.0, t / 0.01) * std::exp(-t / 2.0);
        s.samples[from + k] += static_cast<float>(0.08 * env * std::sin(2 * std::numbers::pi * hz * t));
      }
    }
  }
  return s;
}

struct AutoRun {
  double targetBpm = 0;
  std::vector<PlacedBeat> beats;
};

AutoRun trackAuto(const Song& s) {
  auto tracker = Tracker::create(
      rateHz, Follower(128, Follower::defaultLoBpm, Follower::defaultGlideBpmPerSec, Follower::defaultConfirmSec));
  tracker->setAutoRange(true);
  AutoRun run;
  const std::span<const float> audio(s.samples);
  for (std::size_t pos = 0; pos + stepSamples <= audio.size(); pos += stepSamples) {
    tracker->step(audio.subspan(pos, stepSamples), static_cast<double>(pos + stepSamples) / rateHz);
    for (const PlacedBeat& b : tracker->takeBeats()) run.beats.push_back(b);
  }
  run.targetBpm = tracker->follower().target;
  return run;
}

// The share of the beats after `fromSec` that fall within 70 ms of a true beat.
double onTheBeat(const AutoRun& run, const Song& s, double fromSec) {
  int on = 0;
  int all = 0;
  for (const PlacedBeat& b : run.beats) {
    if (b.timeSec < fromSec) continue;
    ++all;
    for (double t : s.beats) {
      if (std::abs(b.timeSec - t) < 0.07) {
        ++on;
        break;
      }
    }
  }
  return all > 0 ? static_cast<double>(on) / all : 0;
}

// A slow song's chords change once a bar: its beat is not taken at twice its tempo, and the grid
// keeps the beats, not the off-beat eighths between them.
TEST(TrackerLevelTest, ASlowSongsChordsKeepItsOwnTempo) {
  for (bool pickup : {false, true}) {
    const Song s = render(80, 48, true, pickup);
    const AutoRun run = trackAuto(s);
    EXPECT_NEAR(run.targetBpm, 80, 0.5) << pickup;
    EXPECT_GT(onTheBeat(run, s, s.beats.back() - 40 * 0.75), 0.95) << pickup;
  }
}

// A triplet feel's chords change once a bar: its beat is not taken at three halves of its tempo.
TEST(TrackerLevelTest, ATripletFeelsChordsKeepItsOwnTempo) {
  const Song s = render(80, 48, true, false, Drums::triplet);
  const AutoRun run = trackAuto(s);
  EXPECT_NEAR(run.targetBpm, 80, 0.5);
  EXPECT_GT(onTheBeat(run, s, s.beats.back() - 40 * 0.75), 0.95);
}

// Drums alike on every sixteenth and an arpeggio whose notes swell in on the eighths: the envelope
// is as strong between the eighths as on them, and a grid at twice the tempo set there by hand (a
// tap a sixteenth off) would stay. The harmony changes on the eighths, not between: the grid moves
// onto them within a few bars and stays.
TEST(TrackerLevelTest, TheHarmonyTakesTheGridOffTheSixteenthsBetweenTheEighths) {
  const double bpm = 96;
  const Song s = render(bpm, 40, true, true, Drums::sixteenths);
  auto tracker = Tracker::create(
      rateHz, Follower(128, Follower::defaultLoBpm, Follower::defaultGlideBpmPerSec, Follower::defaultConfirmSec));
  tracker->setAutoRange(true);
  const double eighthSec = 30.0 / bpm;
  const double tapSec = s.beats[32] + eighthSec / 2;
  const std::span<const float> audio(s.samples);
  std::vector<PlacedBeat> beats;
  for (std::size_t pos = 0; pos + stepSamples <= audio.size(); pos += stepSamples) {
    const double now = static_cast<double>(pos + stepSamples) / rateHz;
    if (now - stepSamples / rateHz < tapSec && now >= tapSec) tracker->setByHand(2 * bpm, sampleAt(tapSec));
    tracker->step(audio.subspan(pos, stepSamples), now);
    for (const PlacedBeat& b : tracker->takeBeats()) beats.push_back(b);
  }
  int between = 0;
  int all = 0;
  for (const PlacedBeat& b : beats) {
    if (b.timeSec < tapSec + 4 * 4 * 60.0 / bpm) continue;
    const double u = (b.timeSec - s.beats.front()) / eighthSec;
    between += std::abs(u - std::round(u)) * eighthSec > 0.04;
    ++all;
  }
  EXPECT_GT(all, 32);
  EXPECT_EQ(between, 0) << "of " << all << " beats";
}

// Without chords the same drums say nothing of the level; a fast song whose chords change once
// a bar is not halved either.
TEST(TrackerLevelTest, NoHarmonyOrBarLongChordsAtSpeedAreNotHalved) {
  struct Case {
    double bpm;
    bool chords;
    double expectBpm;
  };
  for (const Case c : {Case{80, false, 160}, Case{170, true, 170}}) {
    const Song s = render(c.bpm, static_cast<int>(c.bpm * 0.6), c.chords);
    EXPECT_NEAR(trackAuto(s).targetBpm, c.expectBpm, 0.5) << c.bpm << (c.chords ? " with chords" : "");
  }
}

}  // namespace
}  // namespace ostinel
