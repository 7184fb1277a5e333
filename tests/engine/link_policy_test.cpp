// When the Link output commits and what it takes as a peer's hand, fed with readings (no network).

#include "engine/outputs/link_policy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace ostinel {
namespace {

// The session's tempo as Link carries it: whole microseconds per beat.
double carried(double bpm) { return 60e6 / std::round(60e6 / bpm); }

// A policy that has committed `bpm` with `peers` peers at time 0 and settled since.
struct Session {
  explicit Session(double bpm, std::size_t peerCount = 1) : tempo(bpm), peers(peerCount) {
    EXPECT_EQ(policy.decide(bpm, reading()), bpm);
    now = LinkPolicy::mergeSettleSec + 1;
  }
  LinkReading reading() const { return {carried(tempo), peers, now}; }
  // One tick 20 ms later with the follower at `bpm`; the tempo it commits, which the session then holds.
  std::optional<double> tick(double bpm, double nudge = 0) {
    now += 0.02;
    const std::optional<double> c = policy.decide(bpm, reading(), nudge);
    if (c) tempo = *c;
    return c;
  }

  LinkPolicy policy;
  double tempo;
  std::size_t peers;
  double now = 0;
};

TEST(LinkPolicy, CommitsEachMoveOfAFiftiethOfABeatPerMinute) {
  struct Case {
    double to;
    bool commits;
  };
  for (const Case c :
       {Case{128.0, false}, Case{128.019, false}, Case{128.02, true}, Case{127.98, true}, Case{133.0, true}}) {
    Session s(128.0);
    EXPECT_EQ(s.tick(c.to).has_value(), c.commits) << c.to;
  }
  // A glide commits as it goes; our own tempo read back a microsecond off is no hand change.
  Session s(120.0);
  int commits = 0;
  for (int k = 1; k <= 800; ++k) commits += s.tick(120.0 + 0.01 * k).has_value();
  EXPECT_EQ(commits, 400);
  EXPECT_FALSE(s.policy.takeHandChange());
}

TEST(LinkPolicy, APeersTempoHeldWithTheSamePeersIsTakenOverAndHoldsCommitsUntilTaken) {
  Session s(128.0);
  s.tempo = 124.0;  // a peer's hand
  EXPECT_FALSE(s.tick(128.0));
  EXPECT_FALSE(s.policy.takeHandChange());                              // not yet: the peer count may still follow
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(s.tick(128.05 + 0.05 * i));  // the follower's own moves wait
  s.tempo = 123.5;                                                      // the hand goes on turning: the latest counts
  EXPECT_FALSE(s.tick(128.3));
  const std::optional<HandChange> found = s.policy.takeHandChange();
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->bpm, 123.5, 1e-3);
  EXPECT_NEAR(found->seenSec, s.now, 1e-9);
  EXPECT_FALSE(s.policy.takeHandChange());  // once
  EXPECT_FALSE(s.tick(found->bpm));         // the follower carries on from it: nothing to commit
  EXPECT_TRUE(s.tick(found->bpm + 0.02));   // and its moves are committed again
}

TEST(LinkPolicy, ThreeTenthsOrLessIsNoHandChange) {
  for (double away : {0.3, -0.3, 0.2999, 0.1}) {
    Session s(133.0);
    s.tempo = 133.0 + away;
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(s.tick(133.0));
    EXPECT_FALSE(s.policy.takeHandChange()) << away;
  }
}

TEST(LinkPolicy, OurOwnPhaseNudgesAreCommittedAndNeverTakenForAHand) {
  // A full nudge of 1 % at 133 BPM is 1.33 BPM away from the followed tempo, far past 0.3.
  Session s(133.0);
  for (const double nudge : {0.01, 0.004, -0.01, 0.0}) {
    const std::optional<double> c = s.tick(133.0, nudge);
    ASSERT_TRUE(c) << nudge;
    EXPECT_DOUBLE_EQ(*c, 133.0 * (1 + nudge));
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(s.tick(133.0, nudge));  // held: nothing more to commit
    EXPECT_FALSE(s.policy.takeHandChange()) << nudge;
  }
  EXPECT_EQ(s.policy.lastFollowed(), 133.0);
  // The follower's moves are still measured without the nudge.
  EXPECT_FALSE(s.tick(133.01, 0.0));
  EXPECT_TRUE(s.tick(133.02, 0.0));
  // A peer's hand during a nudge is still a hand, measured from what we committed.
  s.tick(133.02, 0.01);
  s.tempo = 133.02 * 1.01 + 0.5;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(s.tick(133.02, 0.01));
  const std::optional<HandChange> found = s.policy.takeHandChange();
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->bpm, 133.02 * 1.01 + 0.5, 1e-3);
}

TEST(LinkPolicy, AMergedSessionIsRecommittedNotTakenOver) {
  // Link may show the merged tempo a moment before the new peer count, or with it.
  for (const bool tempoFirst : {true, false}) {
    Session s(128.0, 0);
    s.tempo = 140.0;
    if (tempoFirst) {
      s.now += 0.02;
      // Still the old peer count: the difference waits for confirmation and is not committed over.
      EXPECT_FALSE(s.policy.decide(128.0, s.reading()));
    }
    s.peers = 1;
    EXPECT_EQ(s.tick(128.0), 128.0);
    for (int i = 0; i < 50; ++i) s.tick(128.0);
    EXPECT_FALSE(s.policy.takeHandChange()) << tempoFirst;
    EXPECT_EQ(s.tempo, 128.0);
  }
  // The merge settling over several ticks: every differing reading is answered with our tempo.
  Session s(128.0, 1);
  s.peers = 2;
  EXPECT_EQ(s.tick(128.0), 128.0);
  s.tempo = 140.0;
  EXPECT_EQ(s.tick(128.0), 128.0);
  EXPECT_FALSE(s.policy.takeHandChange());
}

TEST(LinkPolicy, PeersChangingWhileAHandChangeWaitsRecommitTheHandsTempo) {
  Session s(128.0);
  s.tempo = 110.0;
  for (int i = 0; i < 10; ++i) s.tick(128.0);
  s.peers = 2;
  const std::optional<double> c = s.tick(128.0);
  ASSERT_TRUE(c);
  EXPECT_NEAR(*c, 110.0, 1e-3);
  EXPECT_TRUE(s.policy.takeHandChange());
}

}  // namespace
}  // namespace ostinel
