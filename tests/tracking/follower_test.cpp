#include "tracking/follower.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "tests/support/comma_locale.h"

namespace ostinel {
namespace {

constexpr double strongConf = 3.0;

Follower makeFollower() { return Follower(120, 96, 0.5, 8); }

TEST(FollowStateTest, RawValuesRoundTripAndOthersAreRejected) {
  const struct {
    FollowState state;
    const char* raw;
  } table[] = {{FollowState::hold, "HOLD"},
               {FollowState::candidate, "LISTENING"},
               {FollowState::glide, "GLIDING"},
               {FollowState::locked, "LOCKED"}};
  for (const auto& row : table) {
    EXPECT_EQ(rawValue(row.state), row.raw);
    EXPECT_EQ(followStateFromRaw(row.raw), row.state);
  }
  for (const char* bad : {"", "hold", "Hold", "CANDIDATE", "GLIDE", "LOCKED ", " HOLD"}) {
    EXPECT_FALSE(followStateFromRaw(bad).has_value()) << '"' << bad << '"';
  }
}

TEST(FollowerTest, StartsHoldingTheStartTempo) {
  const Follower f = makeFollower();
  EXPECT_EQ(f.current, 120);
  EXPECT_EQ(f.target, 120);
  EXPECT_EQ(f.loBpm, 96);
  EXPECT_EQ(f.glideBpmPerSec, 0.5);
  EXPECT_EQ(f.confirmSec, 8);
  EXPECT_EQ(f.state, FollowState::hold);
  EXPECT_EQ(f.note, "waiting for a beat");
  EXPECT_TRUE(f.history.empty());
  EXPECT_EQ(f.pulseRef, 1e-6);
}

TEST(FollowerTest, AbsentTempoIsAMellowPart) {
  Follower f = makeFollower();
  f.observe(6, std::nullopt, 10, 1);
  EXPECT_EQ(f.note, "mellow part, keeping 120.0");
  EXPECT_EQ(f.state, FollowState::hold);
  EXPECT_EQ(f.target, 120);
  EXPECT_EQ(f.pulseRef, 1);  // the reference follows a stronger pulse at once
}

TEST(FollowerTest, MellowPartWhileAwayFromTargetGlides) {
  Follower f = makeFollower();
  f.current = 119.9;
  f.observe(6, std::nullopt, 0, 0);
  EXPECT_EQ(f.state, FollowState::glide);
  EXPECT_EQ(f.note, "mellow part, keeping 120.0");
}

TEST(FollowerTest, NonFiniteTempoIsNeverABeat) {
  Follower f = makeFollower();
  f.observe(6, std::numeric_limits<double>::quiet_NaN(), strongConf, 1);
  EXPECT_EQ(f.note, "mellow part, keeping 120.0");
  EXPECT_EQ(f.target, 120);
  EXPECT_TRUE(f.history.empty());
}

TEST(FollowerTest, DoubledEstimateIsCorrectedAndLocks) {
  Follower f = makeFollower();
  f.observe(10, 240, strongConf, 1);
  ASSERT_EQ(f.history.size(), 1u);
  EXPECT_EQ(f.history[0], (HistoryEntry{10, 120}));
  EXPECT_EQ(f.state, FollowState::locked);
  EXPECT_EQ(f.note, "beat 120.0");
  EXPECT_EQ(f.target, 120);
}

// Each octave step moves the estimate only when the moved value lies strictly within
// 1.5 BPM of the held tempo.
TEST(FollowerTest, OctaveCorrectionTable) {
  const struct {
    double bpm;
    double stored;
  } table[] = {
      {240, 120},       // halved
      {60, 120},        // doubled
      {242.8, 121.4},   // halved, 1.4 away
      {243, 243},       // 121.5 is exactly 1.5 away: not moved
      {238.9, 119.45},  // halved, 0.55 away
      {60.7, 121.4},    // doubled, 1.4 away
      {60.75, 60.75},   // 121.5: exactly 1.5, not moved
      {121.4, 121.4},   // already nearest
      {480, 480},       // 240 is still far from 120: not moved
  };
  for (const auto& row : table) {
    Follower f = makeFollower();
    f.observe(10, row.bpm, strongConf, 1);
    ASSERT_EQ(f.history.size(), 1u) << row.bpm;
    EXPECT_DOUBLE_EQ(f.history[0].bpm, row.stored) << row.bpm;
  }
}

TEST(FollowerTest, DifferentTempoBecomesCandidate) {
  Follower f = makeFollower();
  f.observe(10, 121.4, strongConf, 1);
  EXPECT_EQ(f.state, FollowState::candidate);
  EXPECT_EQ(f.note, "maybe 121.4? (0 of 8 s), keeping 120.0");
  EXPECT_EQ(f.target, 120);
}

TEST(FollowerTest, GateTable) {
  const struct {
    double conf;
    double ratio;  // pulse / the decayed reference
    bool beat;
  } table[] = {
      {2.2, 1, true},                     // confidence exactly at the minimum passes
      {2.19, 1, false}, {3, 0.35, true},  // ratio exactly at the minimum passes
      {3, 0.3, false},  {3, 0.349, false},
  };
  for (const auto& row : table) {
    Follower f = makeFollower();
    f.pulseRef = 10;  // the ratio is taken against the reference after its decay
    const double ref = 10 * 0.995;
    const double pulse = row.ratio * ref;
    ASSERT_EQ(pulse / ref, row.ratio);
    f.observe(10, 125, row.conf, pulse);
    EXPECT_EQ(f.pulseRef, ref);
    EXPECT_EQ(!f.history.empty(), row.beat) << row.conf << " " << row.ratio;
    EXPECT_EQ(f.state, row.beat ? FollowState::candidate : FollowState::hold);
  }
}

// Observes 125 once a second from `from` to `to` seconds, gliding a second after each.
void feed(Follower& f, int from, int to, double bpm = 125) {
  for (int t = from; t <= to; ++t) {
    f.observe(t, bpm, strongConf, 1);
    f.step(1);
  }
}

TEST(FollowerTest, NewTempoIsConfirmedThenGlidedToThenLocked) {
  Follower f = makeFollower();
  for (int t = 0; t < 8; ++t) {
    f.observe(t, 125, strongConf, 1);
    EXPECT_EQ(f.state, FollowState::candidate) << t;
    EXPECT_EQ(f.note, "maybe 125.0? (" + std::to_string(t) + " of 8 s), keeping 120.0");
    EXPECT_EQ(f.target, 120);
    EXPECT_EQ(f.step(1), 120);
  }
  f.observe(8, 125, strongConf, 1);
  EXPECT_EQ(f.state, FollowState::glide);
  EXPECT_EQ(f.note, "new tempo 125.0, gliding");
  EXPECT_EQ(f.target, 125);
  EXPECT_EQ(f.step(1), 120.5);

  // 5 BPM at 0.5 BPM/s: current reaches 125 after ten one-second steps.
  for (int t = 9; t <= 17; ++t) {
    f.observe(t, 125, strongConf, 1);
    EXPECT_EQ(f.state, FollowState::glide) << t;
    EXPECT_EQ(f.note, "beat 125.0");
    f.step(1);
  }
  EXPECT_DOUBLE_EQ(f.current, 125);
  f.observe(18, 125, strongConf, 1);
  EXPECT_EQ(f.state, FollowState::locked);
  EXPECT_EQ(f.note, "beat 125.0");
  // Only the last confirm + 2 seconds of beats are kept.
  EXPECT_EQ(f.history.front().timeSec, 8);
  EXPECT_EQ(f.history.size(), 11u);
}

TEST(FollowerTest, OneFailedGateRestartsTheConfirmation) {
  Follower f = makeFollower();
  feed(f, 0, 6);
  EXPECT_EQ(f.note, "maybe 125.0? (6 of 8 s), keeping 120.0");
  f.observe(7, 125, 1.0, 1);  // weak
  EXPECT_TRUE(f.history.empty());
  EXPECT_EQ(f.note, "mellow part, keeping 120.0");
  EXPECT_EQ(f.state, FollowState::hold);
  f.observe(8, 125, strongConf, 1);
  EXPECT_EQ(f.note, "maybe 125.0? (0 of 8 s), keeping 120.0");
  feed(f, 9, 15);
  EXPECT_EQ(f.note, "maybe 125.0? (7 of 8 s), keeping 120.0");
  EXPECT_EQ(f.target, 120);
  f.observe(16, 125, strongConf, 1);
  EXPECT_EQ(f.note, "new tempo 125.0, gliding");
}

// A changed tempo stays a candidate while old beats in the window keep the spread wide.
TEST(FollowerTest, OldBeatsMustRollOutBeforeANewTempoIsAccepted) {
  Follower f = makeFollower();
  feed(f, 0, 5, 120);
  EXPECT_EQ(f.state, FollowState::locked);
  feed(f, 6, 15, 125);
  // At 15 the window (5..15) still holds the 120 at 5: spread 5.
  EXPECT_EQ(f.state, FollowState::candidate);
  EXPECT_EQ(f.note, "maybe 125.0? (10 of 8 s), keeping 120.0");
  f.observe(16, 125, strongConf, 1);
  EXPECT_EQ(f.note, "new tempo 125.0, gliding");
  EXPECT_EQ(f.target, 125);
}

// While beats agree, target follows their median to 0.01 BPM once half the confirm
// time has passed; the median of an even count is the upper one.
TEST(FollowerTest, AgreeingBeatsRefineTarget) {
  const struct {
    double a, b;
    double target;
  } table[] = {
      {120.125, 120.125, 120.13},  // halves away from zero
      {120.1, 120.125, 120.13},    // upper median
      {119.994, 119.994, 119.99},
      {120.2, 120.2, 120.2},
  };
  {
    Follower f = makeFollower();
    f.observe(0, 120.2, strongConf, 1);
    EXPECT_EQ(f.target, 120);  // dur 0
    f.observe(3.9, 120.2, strongConf, 1);
    EXPECT_EQ(f.target, 120);  // dur below confirm / 2
    f.observe(4, 120.2, strongConf, 1);
    EXPECT_EQ(f.target, 120.2);
  }
  for (const auto& row : table) {
    Follower f = makeFollower();
    f.history = {{0, row.a}};
    f.observe(4, row.b, strongConf, 1);
    EXPECT_EQ(f.target, row.target) << row.a << " " << row.b;
    EXPECT_EQ(f.state, FollowState::locked);
  }
}

TEST(FollowerTest, RoundingToHundredths) {
  EXPECT_EQ(roundToHundredths(120.125), 120.13);
  EXPECT_EQ(roundToHundredths(124.994), 124.99);
  EXPECT_EQ(roundToHundredths(-0.125), -0.13);
}

TEST(FollowerTest, AcceptedTempoIsRounded) {
  Follower f = makeFollower();
  feed(f, 0, 8, 124.994);
  EXPECT_EQ(f.target, 124.99);
  EXPECT_EQ(f.note, "new tempo 125.0, gliding");
}

TEST(FollowerTest, StepIsRateLimitedAndNeverOvershoots) {
  Follower f = makeFollower();
  f.target = 123;
  double prev = f.current;
  for (int i = 0; i < 50; ++i) {
    const double now = f.step(0.02);
    EXPECT_LE(now - prev, 0.01 + 1e-12);
    EXPECT_GE(now, prev);
    prev = now;
  }
  EXPECT_NEAR(f.current, 120.5, 1e-9);
  for (int i = 0; i < 6; ++i) f.step(1);
  EXPECT_EQ(f.current, 123);
  f.target = 122.9;
  EXPECT_EQ(f.step(10), 122.9);  // a long step lands exactly on target
  EXPECT_EQ(f.step(0), 122.9);
  f.target = 100;
  EXPECT_EQ(f.step(2), 121.9);
}

// Whatever rate or time step it is handed, the follower never moves away from its target.
TEST(FollowerTest, StepNeverMovesAwayFromTheTarget) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double glide, dt, want;
  };
  const Case cases[] = {
      {-5, 1, 120},    {0, 1, 120},     {nan, 1, 120}, {0.5, -1, 120},  {0.5, nan, 120},
      {0.5, 1, 120.5}, {1e300, 1, 124}, {inf, 1, 124}, {0.5, inf, 124},
  };
  for (const Case& c : cases) {
    Follower f(120, 96, c.glide, 8);
    f.target = 124;
    EXPECT_EQ(f.step(c.dt), c.want) << "glide " << c.glide << " dt " << c.dt;
    f.target = 100;
    f.current = 120;
    EXPECT_LE(f.step(c.dt), 120) << "glide " << c.glide << " dt " << c.dt;
    EXPECT_GE(f.current, 100);
  }
}

// The window's toolkit sets the user's locale; the notes must keep their decimal point.
TEST(FollowerTest, NotesUseADecimalPointWhateverTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  if (!test::useCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma available";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  Follower f = makeFollower();
  f.observe(0, 125, strongConf, 1);
  const std::string maybe = f.note;
  f.observe(1, std::nullopt, 0, 0);
  const std::string mellow = f.note;
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_STREQ(probe, "1,5");  // the C library writes a comma here
  EXPECT_EQ(maybe, "maybe 125.0? (0 of 8 s), keeping 120.0");
  EXPECT_EQ(mellow, "mellow part, keeping 120.0");
}

// The notes round like printf in the C locale (the exact binary value, ties to even).
TEST(FollowerTest, NoteNumbersRoundLikePrintf) {
  for (double dur : {0.5, 1.5, 2.5, 3.4999, 7.5}) {
    for (double med : {125.05, 125.25, 125.35, 96.95, 191.99}) {
      Follower f = makeFollower();
      f.history = {{0, med}};
      f.observe(dur, med, strongConf, 1);
      char expected[128];
      std::snprintf(expected, sizeof expected, "maybe %.1f? (%.0f of %.0f s), keeping %.1f", med, dur, 8.0, 120.0);
      EXPECT_EQ(f.note, expected);
    }
  }
}

}  // namespace
}  // namespace ostinel
