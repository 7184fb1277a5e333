#include "tracking/beat_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/tempo_estimate.h"
#include "tools/beat_material/beat_material.h"
#include "tools/demo_track/voices.h"
#include "tracking/tracker.h"

namespace ostinel {
namespace {

constexpr double toleranceSec = 0.020;
constexpr std::size_t stepSamples = 2048;

struct TrackedRun {
  std::vector<PlacedBeat> beats;
  std::optional<double> lockSec;  // first step whose follower target is within 0.5 BPM of lockBpm
};

// The tracking step over `m` as the offline run drives it, the follower starting at `startBpm`.
// Every beat must be placed by then: none after the newest value that placed it.
TrackedRun track(const Material& m, double startBpm, double lockBpm = 0) {
  // A failed create() is recorded as a test failure and gives an empty run, so the caller goes on
  // to its own checks with no beats.
  TrackedRun run;
  auto tracker = Tracker::create(
      m.recipe.rateHz,
      Follower(startBpm, Follower::defaultLoBpm, Follower::defaultGlideBpmPerSec, Follower::defaultConfirmSec));
  EXPECT_TRUE(tracker);
  if (!tracker) return run;
  const std::span<const float> audio(m.samples);
  // Only whole steps are fed; a shorter tail is dropped. The clock is the end of the step, so the
  // first step at 44100 Hz has now = 2048 / 44100, about 0.046 s.
  for (std::size_t pos = 0; pos + stepSamples <= audio.size(); pos += stepSamples) {
    const double now = static_cast<double>(pos + stepSamples) / m.recipe.rateHz;
    tracker->step(audio.subspan(pos, stepSamples), now);
    for (const PlacedBeat& b : tracker->takeBeats()) {
      EXPECT_LE(b.timeSec, tracker->beatTracker().now() + 1e-9) << m.recipe.name;
      run.beats.push_back(b);
    }
    // Keeps the first match only, to the resolution of one step. Callers that leave lockBpm at 0
    // do not read lockSec.
    if (!run.lockSec && std::abs(tracker->follower().target - lockBpm) < 0.5) run.lockSec = now;
  }
  return run;
}

// The truth at the follower's level: below its range it follows twice the tempo.
std::vector<TrueBeat> truthAtFollowedLevel(const Material& m) {
  if (m.recipe.sections.front().bpm >= Follower::defaultLoBpm) return m.beats;
  std::vector<TrueBeat> out;
  // Puts a beat midway between each pair: true beats at 1.0 and 1.8 s gain one at 1.4 s. n beats
  // become 2n - 1, the last being added after the loop because it has no successor.
  for (std::size_t i = 0; i + 1 < m.beats.size(); ++i) {
    out.push_back(m.beats[i]);
    out.push_back({0.5 * (m.beats[i].timeSec + m.beats[i + 1].timeSec), 0});
  }
  out.push_back(m.beats.back());
  return out;
}

// Every true beat in [fromSec, last true beat] has a placed beat within 20 ms, and no placed
// beat in that span is off the truth.
void expectOnTheBeat(const std::vector<PlacedBeat>& placed, const std::vector<TrueBeat>& truth, double fromSec,
                     const std::string& what) {
  // truth must hold at least one beat. Placed beats beyond the last true one, plus the tolerance,
  // have nothing to be compared with and are skipped.
  const double endSec = truth.back().timeSec + toleranceSec;
  int checked = 0;
  for (const TrueBeat& t : truth) {
    if (t.timeSec < fromSec) continue;
    const auto near = std::min_element(placed.begin(), placed.end(), [&](const auto& a, const auto& b) {
      return std::abs(a.timeSec - t.timeSec) < std::abs(b.timeSec - t.timeSec);
    });
    // With no placed beats min_element returns end(), which must not be dereferenced below. The
    // ASSERT leaves this helper only; the calling test carries on.
    ASSERT_NE(near, placed.end()) << what;
    EXPECT_NEAR(near->timeSec, t.timeSec, toleranceSec) << what << ": true beat at " << t.timeSec;
    ++checked;
  }
  // The other direction: the loop above finds missed beats, this one finds extra or stray ones.
  // The span opens one tolerance early because a beat placed slightly ahead of the first true beat
  // still belongs to it.
  for (const PlacedBeat& p : placed) {
    if (p.timeSec < fromSec - toleranceSec || p.timeSec > endSec) continue;
    const auto near = std::min_element(truth.begin(), truth.end(), [&](const auto& a, const auto& b) {
      return std::abs(a.timeSec - p.timeSec) < std::abs(b.timeSec - p.timeSec);
    });
    EXPECT_NEAR(p.timeSec, near->timeSec, toleranceSec) << what << ": placed beat at " << p.timeSec;
  }
  // Keeps the check from passing on an almost empty span: at least 17 true beats must have been
  // compared.
  EXPECT_GT(checked, 16) << what;
}

std::vector<MaterialRecipe> material(const std::string& stem) {
  std::vector<MaterialRecipe> out;
  for (const auto& recipe : beatMaterialList()) {
    // True only for names that begin with stem. No match at all is a failure, since the loops over
    // the result would otherwise test nothing.
    if (recipe.name.rfind(stem, 0) == 0) out.push_back(recipe);
  }
  EXPECT_FALSE(out.empty()) << stem;
  return out;
}

TEST(BeatTrackerMaterialTest, SteadyMusicEveryBeatAfterFourBarsWithin20msAndNoJumps) {
  for (const std::string stem : {"straight", "swing", "syncopated", "noisy"}) {
    for (const MaterialRecipe& recipe : material(stem)) {
      const Material m = renderMaterial(recipe);
      const double bpm = recipe.sections.front().bpm;
      // The follower holding the music's tempo (at its level): the tracker is judged alone.
      const TrackedRun run = track(m, fold(bpm, Follower::defaultLoBpm));
      const std::vector<TrueBeat> truth = truthAtFollowedLevel(m);
      // Sixteen beats at the music's own tempo, even when the follower runs at twice that: 8 s
      // after the music starts at 120 BPM.
      const double fourBars = m.musicStartSec + 16 * 60.0 / bpm;
      expectOnTheBeat(run.beats, truth, fourBars, recipe.name);
      // Steady music, steady grid: one interval differs from the next by a small fraction.
      const double period = truth[1].timeSec - truth[0].timeSec;
      // Compares two neighbouring intervals, so it needs three beats, and the oldest must lie past
      // the settling time. At a period of 0.5 s the intervals may differ by less than 50 ms.
      for (std::size_t i = 2; i < run.beats.size(); ++i) {
        if (run.beats[i - 2].timeSec < fourBars) continue;
        const double change =
            (run.beats[i].timeSec - run.beats[i - 1].timeSec) - (run.beats[i - 1].timeSec - run.beats[i - 2].timeSec);
        EXPECT_LT(std::abs(change), 0.1 * period) << recipe.name << " at " << run.beats[i].timeSec;
      }
    }
  }
}

TEST(BeatTrackerMaterialTest, FreeRunsThroughABreakdownAndIsOnTheBeatFourBeatsAfterTheDrop) {
  for (const std::string stem : {"breakdown", "dropshift"}) {
    for (const MaterialRecipe& recipe : material(stem)) {
      const Material m = renderMaterial(recipe);
      ASSERT_TRUE(m.dropSec);
      const double bpm = recipe.sections.front().bpm;
      const TrackedRun run = track(m, bpm);
      std::vector<TrueBeat> after;
      for (const TrueBeat& t : m.beats) {
        // The small margin keeps the beat on the drop itself in the list despite rounding.
        if (t.timeSec >= *m.dropSec - 1e-9) after.push_back(t);
      }
      expectOnTheBeat(run.beats, after, *m.dropSec + 4 * 60.0 / bpm, recipe.name);
      if (stem == std::string("breakdown")) {
        // The drop falls on the grid: the free-running grid never left it.
        expectOnTheBeat(run.beats, m.beats, m.musicStartSec + 16 * 60.0 / bpm, recipe.name);
      }
    }
  }
}

TEST(BeatTrackerMaterialTest, OnTheBeatFourBeatsAfterTheFollowerLocksOnANewTempo) {
  for (const MaterialRecipe& recipe : material("tempochange")) {
    const Material m = renderMaterial(recipe);
    ASSERT_TRUE(m.changeSec);
    const double newBpm = recipe.sections.back().bpm;
    const TrackedRun run = track(m, recipe.sections.front().bpm, newBpm);
    ASSERT_TRUE(run.lockSec) << recipe.name;
    // A lock before the change would mean the target was already near the new tempo, and the span
    // checked below would then start in the old section.
    ASSERT_GT(*run.lockSec, *m.changeSec) << recipe.name;
    expectOnTheBeat(run.beats, m.beats, *run.lockSec + 4 * 60.0 / newBpm, recipe.name);
  }
}

// A groove of its own: one bar of sixteenths, each step's hits, repeated; the truth is the bar's beats.
struct Hit {
  int step;  // sixteenth in the bar, 0-15
  enum { kick, clap, hat, openHat, tone, bass } voice;
  double level = 1;
};
struct Groove {
  double bpm = 124;
  int bars = 24;
  std::vector<Hit> hits;
  double swing = 0.5;  // where the off-beat sixteenth pair's second half falls in its beat (0.5 = straight)
  double rateHz = 44100;
};

// Renders `g` after the lead-in; beats are every quarter from the lead-in on.
Material render(const Groove& g) {
  Material m;
  m.recipe.rateHz = static_cast<int>(g.rateHz);
  m.recipe.name = "groove";
  m.musicStartSec = materialLeadInSec;
  const double beatSec = 60.0 / g.bpm;
  m.samples.assign(static_cast<std::size_t>((materialLeadInSec + g.bars * 4 * beatSec + 1) * g.rateHz), 0.0f);
  Noise noise;
  for (int bar = 0; bar < g.bars; ++bar) {
    for (int b = 0; b < 4; ++b) m.beats.push_back({materialLeadInSec + (bar * 4 + b) * beatSec, b + 1});
    for (const Hit& h : g.hits) {
      const int beat = h.step / 4;
      const int sub = h.step % 4;
      const double inBeat = sub == 2 ? g.swing : sub * 0.25;
      const double at = materialLeadInSec + (bar * 4 + beat + inBeat) * beatSec;
      const auto i = static_cast<std::size_t>(std::llround(at * g.rateHz));
      std::vector<float> one(static_cast<std::size_t>(0.4 * g.rateHz), 0.0f);
      switch (h.voice) {
        case Hit::kick: addKick(one, 0, g.rateHz); break;
        case Hit::clap: addSnare(one, 0, g.rateHz, noise); break;
        case Hit::hat: addHat(one, 0, g.rateHz, noise, 0.3, 0.02); break;
        case Hit::openHat: addHat(one, 0, g.rateHz, noise, 0.6, 0.12); break;
        case Hit::tone:
          for (std::size_t k = 0; k < one.size(); ++k) {
            const double t = static_cast<double>(k) / g.rateHz;
            // A soft attack (8 ms) like a plucked or bowed note.
            one[k] = static_cast<float>(0.5 * std::min(1.0, t / 0.008) * std::exp(-t / 0.15) *
                                        std::sin(2 * 3.141592653589793 * 220 * t));
          }
          break;
        case Hit::bass:
          for (std::size_t k = 0; k < one.size(); ++k) {
            const double t = static_cast<double>(k) / g.rateHz;
            // A plucked synth bass note at 73 Hz.
            one[k] = static_cast<float>(0.8 * std::min(1.0, t / 0.003) * std::exp(-t / 0.12) *
                                        std::sin(2 * 3.141592653589793 * 73.4 * t));
          }
          break;
      }
      for (std::size_t k = 0; k < one.size() && i + k < m.samples.size(); ++k) {
        m.samples[i + k] += static_cast<float>(h.level) * one[k];
      }
    }
  }
  return m;
}

// How the tracker gets its values: from its own detector, or made elsewhere and handed to
// extend with every band, or without the bass band.
enum class Feed { live, extended, extendedWithoutBass };

// The tracking step over `m` with the range found from the music, from `startBpm`.
struct AutoRun {
  std::vector<PlacedBeat> beats;
  double targetBpm = 0;
  double currentBpm = 0;
};
AutoRun trackAuto(const Material& m, double startBpm, Feed feed = Feed::live) {
  AutoRun run;
  auto tracker = Tracker::create(
      m.recipe.rateHz,
      Follower(startBpm, Follower::defaultLoBpm, Follower::defaultGlideBpmPerSec, Follower::defaultConfirmSec));
  tracker->setAutoRange(true);
  auto elsewhere = Onsets::create(m.recipe.rateHz);
  const std::span<const float> audio(m.samples);
  for (std::size_t pos = 0; pos + stepSamples <= audio.size(); pos += stepSamples) {
    const std::span<const float> block = audio.subspan(pos, stepSamples);
    const double now = static_cast<double>(pos + stepSamples) / m.recipe.rateHz;
    if (feed == Feed::live) {
      tracker->step(block, now);
    } else {
      const std::vector<float> values = elsewhere->push(block);
      const std::span<const float> bass = feed == Feed::extended ? elsewhere->bassValues() : std::span<const float>();
      tracker->extend(values, elsewhere->lowValues(), elsewhere->chromaValues(), bass);
      tracker->advance(now);
    }
    for (const PlacedBeat& b : tracker->takeBeats()) run.beats.push_back(b);
  }
  run.targetBpm = tracker->follower().target;
  run.currentBpm = tracker->follower().current;
  return run;
}

// Off-beats louder than the beat, the kick on the beats: on the beat two bars after the grid's
// first beat, and never on the off-beat after that.
// - loud open hats and claps on every off-beat;
// - a bass line on the off-beat (house, trance): the bass band alone would put the beat halfway,
//   the kick's body holds the grid on the beat;
// - a shuffle whose swung 8ths (2/3 of the beat) are louder than its beats.
TEST(BeatTrackerMaterialTest, LoudOffBeatsDoNotCarryTheGrid) {
  struct Case {
    const char* name;
    int bars;
    double swing;
    std::vector<Hit> perBeat;  // at sixteenths 0-3 of every beat
  };
  const Case cases[] = {
      {"off-beat heavy", 24, 0.5, {{0, Hit::kick, 0.8}, {2, Hit::openHat, 1.0}, {2, Hit::hat, 1.0}}},
      {"off-beat bass", 32, 0.5, {{0, Hit::kick, 0.45}, {2, Hit::bass, 1.0}, {2, Hit::hat, 0.4}}},
      {"loud swung 8ths",
       32,
       2.0 / 3.0,
       {{0, Hit::kick, 0.6}, {0, Hit::hat, 0.3}, {2, Hit::openHat, 1.0}, {2, Hit::hat, 1.0}}},
  };
  for (const Case& c : cases) {
    Groove g;
    g.bars = c.bars;
    g.swing = c.swing;
    for (int beat = 0; beat < 4; ++beat)
      for (Hit h : c.perBeat) {
        h.step += 4 * beat;
        g.hits.push_back(h);
      }
    const Material m = render(g);
    const TrackedRun run = track(m, g.bpm);
    ASSERT_FALSE(run.beats.empty()) << c.name;
    expectOnTheBeat(run.beats, m.beats, run.beats.front().timeSec + 8 * 60.0 / g.bpm, c.name);
  }
}

// A start away from the held tempo: on the beat three seconds into the music, before the
// follower's first estimate (half its window) and long before it accepts the tempo.
TEST(BeatTrackerMaterialTest, OnTheBeatFromTheFirstBarsAtATempoNotYetAccepted) {
  Groove g;
  g.bpm = 100;
  g.bars = 12;
  for (int beat = 0; beat < 4; ++beat) {
    g.hits.push_back({4 * beat, Hit::kick, 1.0});
    g.hits.push_back({4 * beat + 2, Hit::hat, 0.5});
  }
  g.hits.push_back({4, Hit::clap, 0.8});
  g.hits.push_back({12, Hit::clap, 0.8});
  const Material m = render(g);
  const TrackedRun run = track(m, 128, g.bpm);
  ASSERT_FALSE(run.beats.empty());
  expectOnTheBeat(run.beats, m.beats, m.musicStartSec + 3, "from the first bars");
}

// Beats sit on the attacks, soft ones too, over the quiet bed of sound a mix always has (from
// silence the detector hears a note a few ms sooner than within music).
TEST(BeatTrackerMaterialTest, BeatsSitOnTheAttacks) {
  for (const auto voice : {Hit::kick, Hit::tone}) {
    Groove g;
    for (int beat = 0; beat < 4; ++beat) g.hits.push_back({4 * beat, voice, 1.0});
    for (double rate : {44100.0, 48000.0}) {
      g.rateHz = rate;
      Material m = render(g);
      Noise noise;
      for (std::size_t k = 0; k < m.samples.size(); ++k) {
        const double t = static_cast<double>(k) / rate;
        const double bed = noise.next() + 3 * std::sin(2 * std::numbers::pi * 110 * t) +
                           2 * std::sin(2 * std::numbers::pi * 330.5 * t) + std::sin(2 * std::numbers::pi * 1234 * t);
        m.samples[k] += static_cast<float>(0.01 * bed);
      }
      const TrackedRun run = track(m, g.bpm);
      std::vector<double> errors;
      for (const PlacedBeat& b : run.beats) {
        if (b.timeSec < m.musicStartSec + 8 * 60.0 / g.bpm) continue;
        const double k = std::round((b.timeSec - m.musicStartSec) * g.bpm / 60.0);
        errors.push_back(b.timeSec - (m.musicStartSec + k * 60.0 / g.bpm));
      }
      ASSERT_GT(errors.size(), 40u);
      std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2), errors.end());
      EXPECT_NEAR(errors[errors.size() / 2], 0.0, 0.003) << rate << " voice " << static_cast<int>(voice);
    }
  }
}

// A shuffle whose swung eighths are louder than its beats: the grid leaves the swung eighth for
// the beat a third of a beat later within four bars, and stays there.
TEST(BeatTrackerMaterialTest, AShufflesLoudSwungEighthDoesNotCarryTheGrid) {
  for (double bpm : {120.0, 180.0}) {
    Groove g;
    g.bpm = bpm;
    g.bars = 32;
    g.swing = 2.0 / 3.0;
    for (int beat = 0; beat < 4; ++beat) {
      g.hits.push_back({4 * beat, Hit::hat, 0.8});
      g.hits.push_back({4 * beat + 2, Hit::openHat, 0.6});
    }
    g.hits.push_back({0, Hit::kick, 1.0});
    g.hits.push_back({8, Hit::kick, 1.0});
    const Material m = render(g);
    const TrackedRun run = track(m, bpm);
    ASSERT_FALSE(run.beats.empty());
    expectOnTheBeat(run.beats, m.beats, run.beats.front().timeSec + 16 * 60.0 / bpm,
                    "shuffle at " + std::to_string(bpm));
  }
}

// A slow song with sixteenth hats, its kick on 1 and 3 and claps on 2 and 4: it reads as well at
// twice its tempo, in eighths.
Groove slowSongInEighths() {
  Groove slow;
  slow.bpm = 80;
  slow.bars = 30;
  for (int step = 0; step < 16; ++step) slow.hits.push_back({step, Hit::hat, step % 2 == 0 ? 0.8 : 0.4});
  slow.hits.push_back({0, Hit::kick, 1.0});
  slow.hits.push_back({8, Hit::kick, 1.0});
  slow.hits.push_back({4, Hit::clap, 0.8});
  slow.hits.push_back({12, Hit::clap, 0.8});
  return slow;
}

// With the range found from the music: a slow song with sixteenth hats at its own tempo, a
// shuffle at its beat, and a fast rock beat with the same drums not halved.
TEST(BeatTrackerMaterialTest, AutoRangeFollowsTheMusicsOwnLevel) {
  Groove slow = slowSongInEighths();
  Groove shuffle;
  shuffle.bpm = 120;
  shuffle.bars = 40;
  shuffle.swing = 2.0 / 3.0;
  for (int beat = 0; beat < 4; ++beat) {
    shuffle.hits.push_back({4 * beat, Hit::hat, 0.6});
    shuffle.hits.push_back({4 * beat + 2, Hit::hat, 0.5});
  }
  shuffle.hits.push_back({0, Hit::kick, 1.0});
  shuffle.hits.push_back({8, Hit::kick, 1.0});
  shuffle.hits.push_back({4, Hit::clap, 0.8});
  shuffle.hits.push_back({12, Hit::clap, 0.8});
  Groove fast;
  fast.bpm = 170;
  fast.bars = 50;
  for (int beat = 0; beat < 4; ++beat) {
    fast.hits.push_back({4 * beat, Hit::hat, 0.8});
    fast.hits.push_back({4 * beat + 2, Hit::hat, 0.4});
    fast.hits.push_back({4 * beat, beat % 2 == 0 ? Hit::kick : Hit::clap, beat % 2 == 0 ? 1.0 : 0.8});
  }
  for (const Groove* g : {&slow, &shuffle, &fast}) {
    const Material m = render(*g);
    const AutoRun run = trackAuto(m, 128);
    EXPECT_NEAR(run.targetBpm, g->bpm, 0.5) << g->bpm;
    std::vector<PlacedBeat> late;
    for (const PlacedBeat& b : run.beats) {
      if (b.timeSec > m.beats.back().timeSec - 24 * 60.0 / g->bpm) late.push_back(b);
    }
    ASSERT_FALSE(late.empty());
    expectOnTheBeat(late, m.beats, late.front().timeSec, "auto range at " + std::to_string(g->bpm));
  }
}

// The slow song's eighths are told by its bass band: values made elsewhere find its tempo when
// the bass band comes with them, and without it the grid is never halved.
TEST(BeatTrackerMaterialTest, AutoRangeHalvesEighthsOnlyWithTheBassBand) {
  const Groove slow = slowSongInEighths();
  const Material m = render(slow);
  EXPECT_NEAR(trackAuto(m, 128, Feed::extended).targetBpm, slow.bpm, 0.5);
  EXPECT_NEAR(trackAuto(m, 128, Feed::extendedWithoutBass).targetBpm, 2 * slow.bpm, 0.5);
}

// With the range found from the music, a steady 128 is carried at the grid's own 128.00.
TEST(BeatTrackerMaterialTest, AutoRangeCarriesTheGridsOwnTempo) {
  for (const MaterialRecipe& recipe : material("straight128")) {
    const Material m = renderMaterial(recipe);
    const AutoRun run = trackAuto(m, 128);
    EXPECT_EQ(run.targetBpm, 128.00) << recipe.name;
  }
}

// An envelope with a spike every `periodSec`, the first at `phaseSec`, at 100 values/s.
struct Pulses {
  static constexpr double fps = 100;
  double periodSec = 0.5;
  double phaseSec = 0.13;
  float at(long i) const {
    const double t = static_cast<double>(i) / fps - phaseSec;
    const double k = std::round(t / periodSec);
    // The window is half the 10 ms spacing to either side, so a spike fills one value: with the
    // defaults i = 13 gives t = 0 and 1.0, while i = 14 gives t = 0.01 and 0.02.
    return t >= -0.005 && std::abs(t - k * periodSec) < 0.005 ? 1.0f : 0.02f;
  }
};

TEST(BeatTrackerTest, FirstBeatIsTheOneAndPlacesCountOnInFours) {
  BeatTracker bt(Pulses::fps, 0);
  const Pulses p;
  std::vector<PlacedBeat> beats;
  for (long i = 0; i < 1000; ++i) {
    if (auto b = bt.feed(p.at(i), 120)) beats.push_back(*b);
  }
  ASSERT_GT(beats.size(), 12u);
  for (std::size_t i = 0; i < beats.size(); ++i) {
    EXPECT_EQ(beats[i].placeInBar, static_cast<int>(i % 4) + 1) << i;
    // k is the number of the nearest spike; the 6 ms allowed is just over half the spacing of the
    // envelope values.
    const double k = std::round((beats[i].timeSec - p.phaseSec) / p.periodSec);
    EXPECT_NEAR(beats[i].timeSec, p.phaseSec + k * p.periodSec, 0.006) << i;
  }
  EXPECT_TRUE(bt.grid().valid);
  EXPECT_EQ(bt.grid().lastBeatSec, beats.back().timeSec);
  EXPECT_NEAR(bt.grid().periodSec, 0.5, 0.005);
  EXPECT_GT(bt.grid().confidence, 0.8);
}

TEST(BeatTrackerTest, ResyncMakesTheBeatNearestThePressTheOne) {
  const Pulses p;
  // Press relative to the latest beat, in beats; the latest beat's place afterwards.
  const struct {
    double pressBeats;
    int lastPlace;
  } table[] = {{0.0, 1}, {0.3, 1}, {-0.4, 1}, {0.6, 4}, {1.2, 4}, {-0.8, 2}, {-2.1, 3}};
  for (const auto& row : table) {
    BeatTracker bt(Pulses::fps, 0);
    EXPECT_FALSE(bt.resync(0.1));  // no grid yet
    std::vector<PlacedBeat> beats;
    long i = 0;
    for (; i < 700; ++i) bt.feed(p.at(i), 120);
    const BeatGridAt<double> g = bt.grid();
    ASSERT_TRUE(bt.resync(g.lastBeatSec + row.pressBeats * g.periodSec));
    EXPECT_EQ(bt.grid().placeInBar, row.lastPlace) << row.pressBeats;
    for (; i < 1000; ++i) {
      if (auto b = bt.feed(p.at(i), 120)) beats.push_back(*b);
    }
    ASSERT_FALSE(beats.empty());
    EXPECT_EQ(beats.front().placeInBar, row.lastPlace % 4 + 1) << row.pressBeats;
  }
}

// The follower refines a steady tempo by hundredths of a BPM: the period the grid has learnt from
// the music stays, and a new tempo still replaces it.
TEST(BeatTrackerTest, ATempoRefinedByAHundredthKeepsThePeriodLearnt) {
  BeatTracker bt(Pulses::fps, 0);
  const Pulses p;  // 120 BPM
  long i = 0;
  for (; i < 6000; ++i) bt.feed(p.at(i), 119.40);
  ASSERT_NEAR(bt.grid().periodSec, p.periodSec, 0.0002);
  for (; i < 8000; ++i) {
    bt.feed(p.at(i), (i / 100) % 2 == 0 ? 119.41 : 119.40);
    if (i % 100 == 99) {
      EXPECT_NEAR(bt.grid().periodSec, p.periodSec, 0.0002) << i;
    }
  }
  for (; i < 8200; ++i) bt.feed(p.at(i), 125);
  EXPECT_NEAR(bt.grid().periodSec, 60.0 / 125, 0.002);
}

// A louder note a little before every fourth beat is now and then heard as that beat: the tempo
// the beats were heard at is still the music's to the hundredth. A jump of the grid starts the
// count of heard beats again.
TEST(BeatTrackerTest, HeardTempoLeavesOutNotesJustBeforeTheBeat) {
  const Pulses p;  // 120 BPM
  const auto value = [&](long i) {
    const double t = static_cast<double>(i) / Pulses::fps - p.phaseSec + 0.15 * p.periodSec;
    const long k = std::lround(t / p.periodSec);
    const bool pickup = k % 4 == 3 && std::abs(t - static_cast<double>(k) * p.periodSec) < 0.005;
    return pickup ? 1.5f : p.at(i);
  };
  BeatTracker bt(Pulses::fps, 0);
  long i = 0;
  for (; i < 6000; ++i) bt.feed(value(i), 120);
  const std::optional<double> heard = bt.heardBpm(32);
  ASSERT_TRUE(heard);
  EXPECT_NEAR(*heard, 120.0, 0.005);
  bt.placeBeat(bt.grid().nextBeatSec, 120, 1);
  EXPECT_FALSE(bt.heardBpm(32));
  for (; i < 6000 + 34 * 50; ++i) bt.feed(value(i), 120);
  EXPECT_TRUE(bt.heardBpm(32));
}

// Each tracker lacks one of the two inputs: the first has a tempo but a flat zero envelope, the
// second has clear spikes but a tempo of 0.
TEST(BeatTrackerTest, SilenceAndNoTempoPlaceNoBeat) {
  BeatTracker bt(Pulses::fps, 0);
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(bt.feed(0.0f, 120));
  BeatTracker noTempo(Pulses::fps, 0);
  const Pulses p;
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(noTempo.feed(p.at(i), 0));
  EXPECT_FALSE(bt.grid().valid);
}

}  // namespace
}  // namespace ostinel
