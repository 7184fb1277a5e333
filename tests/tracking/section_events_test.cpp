/*
 * Checks how breakdowns and drops are found, first on bare numbers and then on rendered audio. The
 * first two tests feed SectionWatch a pair of values per beat and look at the turn it returns. The
 * others render a Material, run it block by block through a Tracker in track(), and compare the
 * collected events and beats with the times the material was built from. Beats are needed beside
 * the events to show that a drop also resets the count in the bar.
 */
#include "tracking/section_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "tools/beat_material/beat_material.h"
#include "tracking/tracker.h"

namespace ostinel {
namespace {

TEST(SectionWatchTest, ABarOfQuietDrumsOverMusicIsABreakdownTheirReturnADrop) {
  SectionWatch w;
  using Turn = SectionWatch::Turn;
  for (int i = 0; i < SectionWatch::grooveBeats; ++i) EXPECT_EQ(w.feed(1.0, 1.0), Turn::none);
  // Three quiet beats are a fill, not a breakdown.
  for (int i = 0; i < SectionWatch::quietBeats - 1; ++i) EXPECT_EQ(w.feed(0.1, 1.0), Turn::none);
  // One loud beat clears the count of quiet ones. Without it the next run's first quiet beat would
  // be the fourth in a row and turn too early.
  EXPECT_EQ(w.feed(1.0, 1.0), Turn::none);
  for (int i = 0; i < SectionWatch::quietBeats - 1; ++i) EXPECT_EQ(w.feed(0.1, 1.0), Turn::none);
  EXPECT_EQ(w.feed(0.1, 1.0), Turn::breakdown);
  // With the four before, these make 32 quiet beats, or eight bars: a breakdown is reported once,
  // however long it lasts.
  for (int i = 0; i < 28; ++i) EXPECT_EQ(w.feed(0.1, 1.0), Turn::none);
  EXPECT_EQ(w.feed(0.9, 1.0), Turn::drop);
  EXPECT_FALSE(w.inBreakdown());
}

TEST(SectionWatchTest, SilenceIsNoBreakdown) {
  SectionWatch w;
  for (int i = 0; i < SectionWatch::grooveBeats; ++i) w.feed(1.0, 1.0);
  // The quiet far outlasts quietBeats, so only the second value, zero here, keeps it from being a
  // breakdown.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(w.feed(0.0, 0.0), SectionWatch::Turn::none);
  EXPECT_FALSE(w.inBreakdown());
}

struct Found {
  std::vector<SectionEvent> events;
  std::vector<PlacedBeat> beats;
};

Found track(const Material& m) {
  Found f;
  auto tracker =
      Tracker::create(m.recipe.rateHz, Follower(m.recipe.sections.front().bpm, Follower::defaultLoBpm,
                                                Follower::defaultGlideBpmPerSec, Follower::defaultConfirmSec));
  EXPECT_TRUE(tracker);
  if (!tracker) return f;
  constexpr std::size_t block = 2048;
  const std::span<const float> audio(m.samples);
  for (std::size_t pos = 0; pos + block <= audio.size(); pos += block) {
    // The time passed is that of the block's end; a last partial block is never fed.
    tracker->step(audio.subspan(pos, block), static_cast<double>(pos + block) / m.recipe.rateHz);
    for (const SectionEvent& e : tracker->takeEvents()) f.events.push_back(e);
    for (const PlacedBeat& b : tracker->takeBeats()) f.beats.push_back(b);
  }
  return f;
}

// Eight bars of pad between grooves: one breakdown, then the drop on the drums' first beat,
// that beat the 1 and phrases every eight bars from it.
TEST(SectionEventsTest, EightBarBreakdownThenADropOnItsBeat) {
  for (const double bpm : {112.0, 118.0, 122.0, 124.0, 126.0, 128.0, 132.0, 136.0, 140.0, 150.0}) {
    const Material m = renderMaterial(
        {"breakdown8",
         44100,
         {{16, bpm, DrumPattern::straight}, {8, bpm, DrumPattern::none}, {16, bpm, DrumPattern::straight}}});
    ASSERT_TRUE(m.dropSec);
    const double beatSec = 60 / bpm;
    const Found f = track(m);
    std::vector<SectionEvent> breakdowns, drops, phrasesAfter;
    for (const SectionEvent& e : f.events) {
      if (e.kind == SectionKind::breakdown) breakdowns.push_back(e);
      if (e.kind == SectionKind::drop) drops.push_back(e);
      // The beat of slack lets in a phrase placed slightly ahead of the drop.
      if (e.kind == SectionKind::phrase && e.timeSec > *m.dropSec - beatSec) phrasesAfter.push_back(e);
    }
    // Counted back from the drop: at 128 BPM, 32 beats of 0.46875 s are 15 s.
    const double breakdownSec = *m.dropSec - 8 * 4 * beatSec;
    ASSERT_EQ(breakdowns.size(), 1u) << bpm;
    EXPECT_GE(breakdowns[0].timeSec, breakdownSec) << bpm;
    // Two bars of delay are allowed, since the quiet must last before it counts.
    EXPECT_LE(breakdowns[0].timeSec, breakdownSec + 2 * 4 * beatSec) << bpm;
    ASSERT_EQ(drops.size(), 1u) << bpm;
    EXPECT_LE(std::abs(drops[0].timeSec - *m.dropSec), beatSec) << bpm;
    // The drop is the 1: the beat after it, the first placed once it was found, is the 2.
    for (std::size_t i = 0; i + 1 < f.beats.size(); ++i) {
      if (std::abs(f.beats[i].timeSec - drops[0].timeSec) < 1e-6) {
        EXPECT_EQ(f.beats[i + 1].placeInBar, 2) << bpm;
      }
    }
    ASSERT_GE(phrasesAfter.size(), 2u) << bpm;
    EXPECT_EQ(phrasesAfter[0].bar, drops[0].bar) << bpm;
    EXPECT_EQ(phrasesAfter[1].bar, drops[0].bar + phraseBars) << bpm;
    EXPECT_NEAR(phrasesAfter[1].timeSec - phrasesAfter[0].timeSec, phraseBars * 4 * beatSec, 0.05) << bpm;
  }
}

// The steady pieces of the beat material (about ten minutes over both rates): no breakdown.
TEST(SectionEventsTest, NoBreakdownInSteadyGrooves) {
  double seconds = 0;
  for (const MaterialRecipe& r : beatMaterialList()) {
    bool steady = true;
    // One section without drums rules the whole recipe out.
    for (const MaterialSection& s : r.sections) steady = steady && s.pattern != DrumPattern::none;
    if (!steady) continue;
    const Material m = renderMaterial(r);
    seconds += static_cast<double>(m.samples.size()) / r.rateHz;
    for (const SectionEvent& e : track(m).events)
      EXPECT_NE(e.kind, SectionKind::breakdown) << r.name << " " << e.timeSec;
  }
  // Keeps the test from passing on too little audio: at least nine minutes must have been tracked.
  EXPECT_GE(seconds, 540);
}

}  // namespace
}  // namespace ostinel
