// How the Link output keeps the session's beats on the music's, fed with phase readings (no network).

#include "engine/outputs/link_phase.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ostinel {
namespace {

TEST(LinkPhase, ErrorIsTheSignedDistanceWithinHalfABar) {
  struct Case {
    double session, music, error;
  };
  for (const Case c : {Case{0.1, 3.9, 0.2}, Case{3.9, 0.1, -0.2}, Case{1.0, 0.0, 1.0}, Case{2.0, 0.0, -2.0},
                       Case{0.0, 0.0, 0.0}, Case{3.0, 0.5, -1.5}}) {
    EXPECT_NEAR(phaseErrorBeats(c.session, c.music, 4), c.error, 1e-12) << c.session << " " << c.music;
  }
}

TEST(LinkPhase, ASmallErrorNudgesTheTempoWithinOnePercentOnceABeat) {
  struct Case {
    double error, nudge;
  };
  // Ahead: slower; behind: faster; half the error a beat, never more than 1 %; jitter left alone.
  for (const Case c : {Case{0.012, -0.006}, Case{-0.006, 0.003}, Case{0.05, -0.01}, Case{-0.12, 0.01},
                       Case{0.0039, 0.0}, Case{-0.002, 0.0}}) {
    LinkPhase phase;
    const PhaseAction first =
        phase.step({.onBeat = true, .errorBeats = c.error, .beatSec = heardAt(10.0), .nowSec = heardAt(10.2)});
    EXPECT_NEAR(first.nudge, c.nudge, 1e-12) << c.error;
    EXPECT_FALSE(first.force);
    // Within the same beat the nudge holds, whatever the error does; the next beat sets it anew.
    EXPECT_EQ(phase.step({.onBeat = true, .errorBeats = 0.0, .beatSec = heardAt(10.0), .nowSec = heardAt(10.3)}),
              first);
    EXPECT_EQ(phase.step({.onBeat = true, .errorBeats = 0.0, .beatSec = heardAt(10.5), .nowSec = heardAt(10.7)}),
              PhaseAction{});
  }
}

TEST(LinkPhase, ACorrectionGoesOnBelowWhereItStartsUntilTheErrorIsGone) {
  LinkPhase phase;
  struct Beat {
    double error, nudge;
  };
  // A drift creeping out, corrected down past its start, left alone again, and no tempo change
  // for jitter inside the start.
  const Beat beats[] = {{0.003, 0},  {0.0038, 0}, {0.006, -0.003}, {0.003, -0.0015},  {0.0015, -0.00075},
                        {0.0008, 0}, {-0.002, 0}, {0.0035, 0},     {-0.0041, 0.00205}};
  double beatSec = 0;
  for (const Beat& b : beats) {
    beatSec += 0.5;
    EXPECT_NEAR(
        phase
            .step(
                {.onBeat = true, .errorBeats = b.error, .beatSec = heardAt(beatSec), .nowSec = heardAt(beatSec + 0.2)})
            .nudge,
        b.nudge, 1e-12)
        << b.error;
  }
}

TEST(LinkPhase, OnlyALargeErrorThatStaysTwoSecondsForcesTheTimeline) {
  // An eighth of a beat and less never forces, however long it lasts.
  LinkPhase phase;
  for (int i = 0; i < 500; ++i) {
    const double now = i * 0.02;
    EXPECT_FALSE(phase
                     .step({.onBeat = true,
                            .errorBeats = -0.125,
                            .beatSec = heardAt(now - std::fmod(now, 0.5)),
                            .nowSec = heardAt(now)})
                     .force);
  }
  // Above it, once the timeline is on the music's: forced at two seconds, not before; then from a
  // clean slate.
  for (const double error : {0.2, -1.0, 2.0}) {
    LinkPhase p;
    p.step({.onBeat = true, .errorBeats = 0, .beatSec = heardAt(0), .nowSec = heardAt(-0.02)});
    double now = 0;
    for (; now < LinkPhase::forceAfterSec - 0.01; now += 0.02)
      ASSERT_FALSE(p.step({.onBeat = true, .errorBeats = error, .beatSec = heardAt(0), .nowSec = heardAt(now)}).force)
          << error;
    EXPECT_EQ(p.step({.onBeat = true, .errorBeats = error, .beatSec = heardAt(0), .nowSec = heardAt(2.0)}),
              (PhaseAction{0, true}));
    EXPECT_FALSE(p.step({.onBeat = true, .errorBeats = error, .beatSec = heardAt(0), .nowSec = heardAt(2.02)}).force);
  }
  // A large error that dips back below an eighth starts its two seconds again.
  LinkPhase dip;
  dip.step({.onBeat = true, .errorBeats = 0, .beatSec = heardAt(0), .nowSec = heardAt(-0.02)});
  dip.step({.onBeat = true, .errorBeats = 0.3, .beatSec = heardAt(0), .nowSec = heardAt(0.0)});
  dip.step({.onBeat = true, .errorBeats = 0.1, .beatSec = heardAt(0), .nowSec = heardAt(1.5)});
  EXPECT_FALSE(dip.step({.onBeat = true, .errorBeats = 0.3, .beatSec = heardAt(0), .nowSec = heardAt(2.5)}).force);
  EXPECT_TRUE(dip.step({.onBeat = true, .errorBeats = 0.3, .beatSec = heardAt(0), .nowSec = heardAt(4.5)}).force);
}

TEST(LinkPhase, TheRunsFirstConfidentGridPlacesTheTimelineAtOnce) {
  // Until then the session's phase is a peer's or Link's own, not the music's: no bar waits on it.
  for (const double error : {0.2, -1.0, 2.0}) {
    LinkPhase phase;
    EXPECT_EQ(phase.step({.onBeat = false, .errorBeats = error, .beatSec = heardAt(0), .nowSec = heardAt(0.0)}),
              PhaseAction{});
    EXPECT_EQ(phase.step({.onBeat = true, .errorBeats = error, .beatSec = heardAt(0), .nowSec = heardAt(0.02)}),
              (PhaseAction{0, true}))
        << error;
  }
  // Already on the music's phase: nothing to force.
  LinkPhase onIt;
  EXPECT_FALSE(onIt.step({.onBeat = true, .errorBeats = 0.1, .beatSec = heardAt(0), .nowSec = heardAt(0.0)}).force);
}

TEST(LinkPhase, WithoutAConfidentGridTheFollowedTempoAndThePhaseStay) {
  LinkPhase phase;
  phase.step({.onBeat = true, .errorBeats = 0.3, .beatSec = heardAt(0), .nowSec = heardAt(0.0)});
  for (double now = 0.02; now < 10; now += 0.02)
    ASSERT_EQ(phase.step({.onBeat = false, .errorBeats = 0.3, .beatSec = heardAt(0), .nowSec = heardAt(now)}),
              PhaseAction{});
  // The confident grid back: its two seconds start then, not at the first reading.
  EXPECT_FALSE(phase.step({.onBeat = true, .errorBeats = 0.3, .beatSec = heardAt(0), .nowSec = heardAt(10.0)}).force);
  EXPECT_FALSE(phase.step({.onBeat = true, .errorBeats = 0.3, .beatSec = heardAt(0), .nowSec = heardAt(11.0)}).force);
}

}  // namespace
}  // namespace ostinel
