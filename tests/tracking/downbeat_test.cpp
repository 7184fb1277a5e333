#include "tracking/downbeat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/demo_track/voices.h"
#include "tracking/tracker.h"

namespace ostinel {
namespace {

// --- The estimate alone, on evidence made up per place ---

// Evidence of the music's place `place` (1 = its 1): the harmony changes into the 1, the kick
// sits on 1 and 3, the bass and a slight accent on the 1.
BeatEvidence musicAt(int place) {
  BeatEvidence e;
  e.harmonyChange = place == 1 ? 0.6 : 0.05;
  e.low = place % 2 == 1 ? 1.0 : 0.2;
  e.bass = place == 1 ? 0.8 : 0.3;
  e.accent = place == 1 ? 1.2 : 1.0;
  return e;
}

// A stream of beats fed to the estimate, the grid moved where it asks as the tracker does.
struct Stream {
  DownbeatEstimate est;
  long beat = 0;
  int offset = 0;  // the grid's place of the music's beat k is (k + offset) % 4 + 1
  int moves = 0;

  explicit Stream(int gridPlaceOfOne) : offset(gridPlaceOfOne - 1) {}
  int gridPlace(long k) const { return static_cast<int>((k + offset) % beatsPerBar) + 1; }
  // The grid's place of the music's 1 (1 when they agree).
  int one() const { return gridPlace(0); }
  void bars(int n, const std::function<BeatEvidence(int)>& evidence = musicAt) {
    for (int i = 0; i < n * beatsPerBar; ++i, ++beat) {
      const int place = gridPlace(beat);
      if (est.move() && place == *est.move()) {
        est.moved(place);
        ++moves;
        offset = (offset - (place - 1) + beatsPerBar) % beatsPerBar;
      }
      est.feed(gridPlace(beat), evidence(static_cast<int>(beat % beatsPerBar) + 1));
    }
  }
  // A press makes the grid's place `place` the 1.
  void press(int place) {
    est.pressed(place);
    offset = (offset - (place - 1) + beatsPerBar) % beatsPerBar;
  }
};

TEST(DownbeatEstimateTest, MovesTheOneToTheMusicsOnceAndStays) {
  for (int one = 1; one <= beatsPerBar; ++one) {
    Stream s(one);
    s.bars(12);
    EXPECT_EQ(s.one(), 1) << "music's 1 at grid place " << one;
    s.bars(40);
    EXPECT_EQ(s.one(), 1) << one;
    EXPECT_EQ(s.moves, one == 1 ? 0 : 1) << one;
  }
}

TEST(DownbeatEstimateTest, NoEvidenceKeepsTheOne) {
  Stream flat(3);
  flat.bars(40, [](int) { return BeatEvidence{0.1, 0.5, 0.5, 0.5, 0.2}; });
  EXPECT_EQ(flat.one(), 3);
  Stream silent(3);
  silent.bars(40, [](int) { return BeatEvidence{}; });
  EXPECT_EQ(silent.one(), 3);
}

TEST(DownbeatEstimateTest, APressHoldsForEightBarsOfContraryMusicThenMoves) {
  Stream s(1);
  s.bars(12);
  ASSERT_EQ(s.one(), 1);
  // A press puts the 1 on the music's 2.
  s.press(2);
  ASSERT_EQ(s.one(), beatsPerBar);
  int held = 0;
  while (s.one() != 1 && held < 40) {
    s.bars(1);
    ++held;
  }
  EXPECT_EQ(s.one(), 1);
  EXPECT_GE(held, DownbeatEstimate::heldBars);
  EXPECT_LE(held, DownbeatEstimate::heldBars + 4);
}

TEST(DownbeatEstimateTest, APressTheMusicConfirmsStays) {
  Stream s(2);
  s.press(2);
  s.bars(40);
  EXPECT_EQ(s.one(), 1);
  EXPECT_EQ(s.moves, 0);
}

TEST(DownbeatEstimateTest, EvidenceOfNoPositionIsZero) {
  const std::vector<float> env(100, 1.0f);
  const std::vector<ChromaVector> c(2 * harmonyAround, ChromaVector{1.0f});
  EXPECT_EQ(beatEvidence(env, env, env, 200, 20, c), BeatEvidence{});
  EXPECT_EQ(beatEvidence(env, env, env, 50, 0, c), BeatEvidence{});
  EXPECT_EQ(beatEvidence(env, env, env, std::nan(""), 20, c), BeatEvidence{});
}

// --- The tracker on generated music with known bars ---

constexpr double rateHz = 44100;
constexpr double bpm = 120;
constexpr double beatSec = 60 / bpm;
constexpr int bars = 32;
// The music begins on its 2: a grid whose first beat is the 1 is wrong.
constexpr int firstPlace = 2;

struct Piece {
  std::vector<float> samples;
  double oneSec = 0;  // a true 1 (the others every bar from it)
};

using Voicing = std::function<void(std::vector<float>&, std::size_t at, int bar, int place, Noise&)>;

Piece render(const Voicing& voice) {
  Piece p;
  const double leadSec = 0.25;
  p.samples.assign(static_cast<std::size_t>((leadSec + (bars + 1) * beatsPerBar * beatSec) * rateHz), 0.0f);
  Noise noise;
  p.oneSec = leadSec + (beatsPerBar - firstPlace + 1) * beatSec;
  for (int k = 0; k < bars * beatsPerBar; ++k) {
    const int place = (firstPlace - 1 + k) % beatsPerBar + 1;
    const int bar = (firstPlace - 1 + k) / beatsPerBar;
    voice(p.samples, static_cast<std::size_t>((leadSec + k * beatSec) * rateHz), bar, place, noise);
  }
  return p;
}

// A chord stab: a triad on `root` Hz (with its octave) fading over a beat.
void addChord(std::vector<float>& out, std::size_t at, double root, double level) {
  const double freqs[] = {root, root * 1.2599, root * 1.4983, root * 2};
  const auto len = static_cast<std::size_t>(beatSec * rateHz);
  for (std::size_t i = 0; i < len && at + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rateHz;
    double v = 0;
    for (double f : freqs) v += std::sin(2 * std::numbers::pi * f * t);
    out[at + i] += static_cast<float>(level * std::exp(-t / 0.25) * v / 4);
  }
}

// Fraction of the true 1s of the last half of the piece that the grid's 1s meet within 70 ms, and
// of the grid's 1s there that meet one.
struct Met {
  double trueOnes = 0;
  double gridOnes = 0;
};

Met trackOnes(const Piece& p) {
  auto tracker = Tracker::create(
      rateHz, Follower(bpm, Follower::defaultLoBpm, Follower::defaultGlideBpmPerSec, Follower::defaultConfirmSec));
  EXPECT_TRUE(tracker);
  if (!tracker) return {};
  std::vector<double> ones;
  constexpr std::size_t block = 2048;
  const std::span<const float> audio(p.samples);
  for (std::size_t pos = 0; pos + block <= audio.size(); pos += block) {
    tracker->step(audio.subspan(pos, block), static_cast<double>(pos + block) / rateHz);
    for (const PlacedBeat& b : tracker->takeBeats()) {
      if (b.placeInBar == 1) ones.push_back(b.timeSec);
    }
  }
  const double barSec = beatsPerBar * beatSec;
  const double fromSec = p.oneSec + bars / 2 * barSec;
  const double toSec = p.oneSec + (bars - 2) * barSec;
  int trueMet = 0;
  int trueCount = 0;
  for (double t = fromSec; t < toSec; t += barSec, ++trueCount) {
    for (double o : ones) trueMet += std::abs(o - t) < 0.07 ? 1 : 0;
  }
  int gridMet = 0;
  int gridCount = 0;
  for (double o : ones) {
    if (o < fromSec - 0.07 || o >= toSec - 0.07) continue;
    ++gridCount;
    const double fromOne = std::remainder(o - p.oneSec, barSec);
    gridMet += std::abs(fromOne) < 0.07 ? 1 : 0;
  }
  return {trueCount ? static_cast<double>(trueMet) / trueCount : 0,
          gridCount ? static_cast<double>(gridMet) / gridCount : 0};
}

TEST(DownbeatTrackerTest, FindsTheOneOfGeneratedBars) {
  // Chords on every beat, changing on the 1 only; no drums.
  const Voicing chords = [](std::vector<float>& out, std::size_t at, int bar, int, Noise&) {
    const double roots[] = {220.0, 174.61, 261.63, 196.0};
    addChord(out, at, roots[bar % 4], 0.3);
  };
  // Kicks on every beat, the 1's twice as loud; hats on every eighth.
  const Voicing kickAccent = [](std::vector<float>& out, std::size_t at, int, int place, Noise& noise) {
    std::vector<float> kick(static_cast<std::size_t>(0.4 * rateHz), 0.0f);
    addKick(kick, 0, rateHz);
    const float gain = place == 1 ? 1.0f : 0.4f;
    for (std::size_t i = 0; i < kick.size() && at + i < out.size(); ++i) out[at + i] += gain * kick[i];
    addHat(out, at, rateHz, noise, 0.3, 0.02);
    addHat(out, at + static_cast<std::size_t>(beatSec / 2 * rateHz), rateHz, noise, 0.3, 0.02);
  };
  // A rock groove (kick 1 and 3, snare 2 and 4, eighth hats); every fourth bar ends in a fill of
  // sixteenth snares over its 3 and 4, and the next bar opens with a crash.
  const Voicing fill = [](std::vector<float>& out, std::size_t at, int bar, int place, Noise& noise) {
    const auto sixteenth = static_cast<std::size_t>(beatSec / 4 * rateHz);
    const bool filling = bar % 4 == 3 && place >= 3;
    if (place % 2 == 1 && !filling) addKick(out, at, rateHz);
    if (place % 2 == 0 && !filling) addSnare(out, at, rateHz, noise);
    if (filling) {
      for (std::size_t s = 0; s < 4; ++s) addSnare(out, at + s * sixteenth, rateHz, noise);
    }
    if (place == 1 && bar % 4 == 0) addHat(out, at, rateHz, noise, 1.5, 0.3);
    addHat(out, at, rateHz, noise, 0.25, 0.02);
    addHat(out, at + 2 * sixteenth, rateHz, noise, 0.25, 0.02);
  };
  const struct {
    const char* name;
    Voicing voice;
  } cases[] = {{"chord changes on the 1", chords}, {"kick accent on the 1", kickAccent}, {"fill then crash", fill}};
  for (const auto& c : cases) {
    const Met met = trackOnes(render(c.voice));
    EXPECT_GE(met.trueOnes, 0.9) << c.name;
    EXPECT_GE(met.gridOnes, 0.9) << c.name;
  }
}

// Chords on every beat, changing on the 1 only; no drums.
void chordsOnTheOne(std::vector<float>& out, std::size_t at, int bar, int, Noise&) {
  const double roots[] = {220.0, 174.61, 261.63, 196.0};
  addChord(out, at, roots[bar % 4], 0.3);
}

// Bars from a press at `pressBeats` beats after a true 1 (at bar 12) until the grid's 1 is the
// music's again; -1 when it never is.
int barsUntilTheMusicsOne(double pressBeats) {
  const Piece p = render(chordsOnTheOne);
  auto tracker = Tracker::create(
      rateHz, Follower(bpm, Follower::defaultLoBpm, Follower::defaultGlideBpmPerSec, Follower::defaultConfirmSec));
  if (!tracker) return -1;
  const double barSec = beatsPerBar * beatSec;
  const double pressSec = p.oneSec + 12 * barSec + pressBeats * beatSec;
  bool pressed = false;
  int barsOff = 0;
  constexpr std::size_t block = 2048;
  const std::span<const float> audio(p.samples);
  for (std::size_t pos = 0; pos + block <= audio.size(); pos += block) {
    const double now = static_cast<double>(pos + block) / rateHz;
    if (!pressed && now >= pressSec + 0.05) {
      tracker->resync(sampleAt(pressSec));
      pressed = true;
    }
    tracker->step(audio.subspan(pos, block), now);
    for (const PlacedBeat& b : tracker->takeBeats()) {
      if (!pressed || b.placeInBar != 1 || b.timeSec < pressSec) continue;
      if (std::abs(std::remainder(b.timeSec - p.oneSec, barSec)) < 0.07) return barsOff;
      ++barsOff;
    }
  }
  return -1;
}

TEST(DownbeatTrackerTest, APressHoldsUntilTheMusicContradictsItForEightBars) {
  // On the music's 2: kept eight bars, then the music's 1 again.
  const int held = barsUntilTheMusicsOne(1);
  EXPECT_GE(held, DownbeatEstimate::heldBars);
  EXPECT_LE(held, DownbeatEstimate::heldBars + 4);
  // On the music's own 1: it stays.
  EXPECT_EQ(barsUntilTheMusicsOne(0), 0);
}

}  // namespace
}  // namespace ostinel
