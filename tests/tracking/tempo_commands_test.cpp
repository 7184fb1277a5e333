// Half and double time, and the jump to a far new tempo, on the tracking step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/demo_track/groove.h"
#include "tracking/tracker.h"

namespace ostinel {
namespace {

constexpr int rateHz = 44100;
constexpr std::size_t blockSamples = 2048;

// Follower and grid after each block of `audio`, as the offline run steps them; `each` sees the
// tracker, the block's end time and the beats it placed.
using Watch = std::function<void(Tracker&, double, const std::vector<PlacedBeat>&)>;
void play(Tracker& tracker, std::span<const float> audio, std::size_t& at, double untilSec, const Watch& each) {
  while ((at + blockSamples) <= audio.size()) {
    const double t = static_cast<double>(at + blockSamples) / rateHz;
    if (t > untilSec) return;
    tracker.step(audio.subspan(at, blockSamples), t);
    at += blockSamples;
    each(tracker, t, tracker.takeBeats());
  }
}

TEST(HalfDoubleTest, TempoAndOctaveMoveExactlyAndAStepPastTwentyToFiveHundredIsRefused) {
  struct Case {
    double current, target, lo;
    int octaves;
    std::optional<double> wantCurrent;  // none = refused, nothing changes
    double wantTarget, wantLo;
  };
  const Case cases[] = {
      {128, 128, 96, -1, 64, 64, 48},     // half
      {64, 64, 48, 1, 128, 128, 96},      // and back
      {250, 250, 96, 1, 500, 500, 192},   // double to the top
      {256, 256, 96, 1, {}, 256, 96},     // 512: refused, not bent to 500
      {40, 40, 96, -1, 20, 20, 48},       // half to the bottom
      {30, 30, 96, -1, {}, 30, 96},       // 15: refused
      {200, 200, 150, 1, 400, 400, 250},  // the octave keeps under 500 and still holds 400
      {120, 130, 96, -1, 60, 65, 48},     // while gliding: both halve
      {260, 240, 96, 1, {}, 240, 96},     // the current tempo would pass 500
      {100.01, 100.01, 96, 1, 200.02, 200.02, 192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " by " + std::to_string(c.octaves));
    auto tracker = Tracker::create(rateHz, Follower(c.current, c.lo, 0.5, 8));
    ASSERT_TRUE(tracker);
    tracker->follower().target = c.target;
    tracker->follower().history.push_back({1, c.target});
    EXPECT_EQ(tracker->shiftOctave(c.octaves), c.wantCurrent);
    const Follower& f = tracker->follower();
    EXPECT_EQ(f.current, c.wantCurrent.value_or(c.current));
    EXPECT_EQ(f.target, c.wantTarget);
    EXPECT_EQ(f.loBpm, c.wantLo);
    EXPECT_EQ(f.history.empty(), c.wantCurrent.has_value());
  }
}

// Locked at 128 on the music, double double half half double: 256, refused, 128, 64, 128, and
// after each the music confirms the tempo the step chose and keeps it there, also where the range
// is found from the music (the step chose the level).
TEST(HalfDoubleTest, AfterEachStepTheMusicConfirmsTheChosenTempoAndKeepsIt) {
  const GrooveSection set[] = {{90, 128, true}};  // 169 s
  const std::vector<float> audio = synthesizeGroove(set, rateHz);
  for (const bool autoRange : {false, true}) {
    SCOPED_TRACE(autoRange ? "range auto" : "range 96");
    auto tracker = Tracker::create(rateHz, Follower(128, Follower::defaultLoBpm, 0.5, 8));
    ASSERT_TRUE(tracker);
    tracker->setAutoRange(autoRange);
    std::size_t at = 0;
    double untilSec = 20;
    play(*tracker, audio, at, untilSec, [](Tracker&, double, const std::vector<PlacedBeat>&) {});
    ASSERT_EQ(tracker->follower().state, FollowState::locked);
    const struct {
      int octaves;
      std::optional<double> taken;  // none = refused
      double held;
    } steps[] = {{1, 256, 256}, {1, {}, 256}, {-1, 128, 128}, {-1, 64, 64}, {1, 128, 128}};
    for (const auto& s : steps) {
      SCOPED_TRACE(s.held);
      const double before = tracker->follower().current;
      const std::optional<double> taken = tracker->shiftOctave(s.octaves);
      ASSERT_EQ(taken.has_value(), s.taken.has_value());
      EXPECT_EQ(tracker->follower().current, taken ? std::ldexp(before, s.octaves) : before);  // exact
      if (taken) {
        EXPECT_NEAR(*taken, *s.taken, 0.3);
      }
      // Longer than the confirm time and the history's slack: a tempo the music did not confirm
      // would have been taken by now.
      untilSec += 15;
      double lowest = 1e9, highest = 0;
      play(*tracker, audio, at, untilSec, [&](Tracker& t, double, const std::vector<PlacedBeat>&) {
        lowest = std::min(lowest, t.follower().current);
        highest = std::max(highest, t.follower().current);
      });
      EXPECT_NEAR(lowest, s.held, 0.3);
      EXPECT_NEAR(highest, s.held, 0.3);
      EXPECT_EQ(tracker->follower().state, FollowState::locked);
    }
  }
}

// Locked at 128 in the fixed range and doubled: the level the user chose holds. Turned to auto,
// the music chooses again and takes the range back to its own level; turned off, the fixed
// range comes back.
TEST(HalfDoubleTest, AutoTurnedOnAfterADoubleLetsTheMusicChooseTheLevel) {
  const GrooveSection set[] = {{40, 128, true}};  // 75 s
  const std::vector<float> audio = synthesizeGroove(set, rateHz);
  auto tracker = Tracker::create(rateHz, Follower(128, Follower::defaultLoBpm, 0.5, 8));
  ASSERT_TRUE(tracker);
  std::size_t at = 0;
  play(*tracker, audio, at, 20, [](Tracker&, double, const std::vector<PlacedBeat>&) {});
  ASSERT_EQ(tracker->follower().state, FollowState::locked);
  ASSERT_TRUE(tracker->shiftOctave(1));
  tracker->setAutoRange(true);
  EXPECT_TRUE(tracker->autoRange());
  bool told = false;
  play(*tracker, audio, at, 60, [&](Tracker& t, double, const std::vector<PlacedBeat>&) {
    told = told || t.follower().note.find("; range now") != std::string::npos;
  });
  EXPECT_TRUE(told);
  EXPECT_NEAR(tracker->follower().target, 128, 0.3);
  tracker->setAutoRange(false);
  EXPECT_FALSE(tracker->autoRange());
  EXPECT_EQ(tracker->follower().loBpm, Follower::defaultLoBpm);
}

// A 174 BPM set the show wants at 87: halved once, the follower stays at 87 over a minute of
// the music, and the grid's beats are every other beat of the music, its 1s among the 1s before.
TEST(HalfDoubleTest, HalvedAt174ItStaysAt87AndTheGridKeepsItsPhase) {
  constexpr double bpm = 174;
  constexpr double periodSec = 60 / bpm;
  const GrooveSection set[] = {{60, bpm, true}};  // 82 s
  const std::vector<float> audio = synthesizeGroove(set, rateHz);
  auto tracker = Tracker::create(rateHz, Follower(bpm, Follower::defaultLoBpm, 0.5, 8));
  ASSERT_TRUE(tracker);
  std::size_t at = 0;
  double lastOneSec = -1;
  play(*tracker, audio, at, 20, [&](Tracker&, double, const std::vector<PlacedBeat>& beats) {
    for (const PlacedBeat& b : beats) {
      if (b.placeInBar == 1) lastOneSec = b.timeSec;
    }
  });
  // Halved just after a 2, the beat that must not become a 1.
  for (double until = 20; tracker->beatGrid().placeInBar != 2 && until < 22;) {
    until += static_cast<double>(blockSamples) / rateHz;
    play(*tracker, audio, at, until, [&](Tracker&, double, const std::vector<PlacedBeat>& beats) {
      for (const PlacedBeat& b : beats) {
        if (b.placeInBar == 1) lastOneSec = b.timeSec;
      }
    });
  }
  ASSERT_EQ(tracker->beatGrid().placeInBar, 2);
  ASSERT_EQ(tracker->follower().state, FollowState::locked);
  ASSERT_GT(lastOneSec, 15);

  EXPECT_NEAR(tracker->shiftOctave(-1).value_or(0), 87, 0.05);
  EXPECT_EQ(tracker->follower().loBpm, 48);
  EXPECT_NEAR(tracker->beatGrid().periodSec, 2 * periodSec, 0.01 * periodSec);
  const double halvedSec = static_cast<double>(at) / rateHz;
  std::vector<PlacedBeat> after;
  double lowest = 1e9, highest = 0;
  play(*tracker, audio, at, 1e9, [&](Tracker& t, double, const std::vector<PlacedBeat>& beats) {
    lowest = std::min(lowest, t.follower().current);
    highest = std::max(highest, t.follower().current);
    after.insert(after.end(), beats.begin(), beats.end());
  });
  EXPECT_GE(static_cast<double>(at) / rateHz - halvedSec, 60);
  EXPECT_NEAR(lowest, 87, 0.3);
  EXPECT_NEAR(highest, 87, 0.3);
  EXPECT_EQ(tracker->follower().state, FollowState::locked);

  ASSERT_GE(after.size(), 60u);
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Each on a beat of the music, every other one, counting on from the grid's 1s.
    EXPECT_LT(std::fabs(std::remainder(after[i].timeSec, periodSec)), 0.02) << after[i].timeSec;
    if (i > 0) {
      EXPECT_NEAR(after[i].timeSec - after[i - 1].timeSec, 2 * periodSec, 0.03) << after[i].timeSec;
    }
    if (after[i].placeInBar == 1) {
      const double bars = (after[i].timeSec - lastOneSec) / (beatsPerBar * periodSec);
      EXPECT_NEAR(bars, std::round(bars), 0.05) << after[i].timeSec;
    }
  }
}

// Doubling keeps the phase too: twice the beats, the old ones among them.
TEST(HalfDoubleTest, DoubledTheGridPlacesBeatsBetweenTheOldOnes) {
  constexpr double bpm = 100;
  constexpr double periodSec = 60 / bpm;
  const GrooveSection set[] = {{12, bpm, true}};
  const std::vector<float> audio = synthesizeGroove(set, rateHz);
  auto tracker = Tracker::create(rateHz, Follower(bpm, Follower::defaultLoBpm, 0.5, 8));
  ASSERT_TRUE(tracker);
  std::size_t at = 0;
  play(*tracker, audio, at, 20, [](Tracker&, double, const std::vector<PlacedBeat>&) {});
  ASSERT_TRUE(tracker->beatGrid().valid);
  const BeatGrid before = tracker->beatGrid();
  EXPECT_EQ(tracker->shiftOctave(1), 200);
  const BeatGrid doubled = tracker->beatGrid();
  EXPECT_NEAR(doubled.periodSec, before.periodSec / 2, 1e-9);
  EXPECT_EQ(doubled.lastBeatSec, before.lastBeatSec);
  EXPECT_EQ(doubled.placeInBar, (2 * before.placeInBar - 2) % beatsPerBar + 1);
  std::vector<PlacedBeat> after;
  play(*tracker, audio, at, 26, [&](Tracker&, double, const std::vector<PlacedBeat>& beats) {
    after.insert(after.end(), beats.begin(), beats.end());
  });
  ASSERT_GE(after.size(), 8u);
  for (const PlacedBeat& b : after) {
    EXPECT_LT(std::fabs(std::remainder(b.timeSec, periodSec / 2)), 0.02) << b.timeSec;
  }
}

struct JumpSeen {
  double confirmSec = -1;     // the new tempo accepted
  double arrivedSec = -1;     // current reached it
  bool onOne = false;         // the block that arrived placed a 1
  double largestStepBpm = 0;  // of current between two blocks
};

JumpSeen change(double fromBpm, double toBpm, double jumpBpm) {
  const GrooveSection set[] = {{16, fromBpm, true}, {48, toBpm, true}};
  const std::vector<float> audio = synthesizeGroove(set, rateHz);
  Follower follower(fromBpm, Follower::defaultLoBpm, 0.5, 8);
  follower.jumpBpm = jumpBpm;
  auto tracker = Tracker::create(rateHz, std::move(follower));
  JumpSeen seen;
  std::size_t at = 0;
  double previous = fromBpm;
  play(*tracker, audio, at, 1e9, [&](Tracker& t, double now, const std::vector<PlacedBeat>& beats) {
    const Follower& f = t.follower();
    if (seen.confirmSec < 0 && std::fabs(f.target - toBpm) < 0.5) seen.confirmSec = now;
    if (seen.arrivedSec < 0 && std::fabs(f.current - toBpm) < 0.5) {
      seen.arrivedSec = now;
      seen.onOne = std::any_of(beats.begin(), beats.end(), [](const PlacedBeat& b) { return b.placeInBar == 1; });
    }
    seen.largestStepBpm = std::max(seen.largestStepBpm, std::fabs(f.current - previous));
    previous = f.current;
  });
  return seen;
}

TEST(JumpTest, AFarNewTempoIsTakenOnTheNextOneAndANearOneGlides) {
  const JumpSeen far = change(128, 174, 8);
  ASSERT_GT(far.confirmSec, 0);
  ASSERT_GT(far.arrivedSec, 0);
  // On the grid's next 1: at most a bar at 174 after the confirm.
  EXPECT_LE(far.arrivedSec - far.confirmSec, beatsPerBar * 60 / 174.0 + 0.05);
  EXPECT_TRUE(far.onOne);

  const JumpSeen near = change(128, 131, 8);
  ASSERT_GT(near.confirmSec, 0);
  ASSERT_GT(near.arrivedSec, 0);
  // 0.5 BPM/s: the 3 BPM take seconds, a block's step at most its share.
  EXPECT_GT(near.arrivedSec - near.confirmSec, 4);
  EXPECT_LT(near.largestStepBpm, 0.05);

  // Off, the far change glides as before.
  const JumpSeen off = change(128, 174, 0);
  EXPECT_LT(off.largestStepBpm, 0.05);
}

}  // namespace
}  // namespace ostinel
