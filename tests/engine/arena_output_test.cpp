// Arena as an output, against the Arena double: writes and looks on the output's own worker.

#include "engine/outputs/arena_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_start.h"
#include "tests/arena/test_support.h"
#include "tests/support/engine_fakes.h"
#include "tools/arena_double/arena_double.h"

namespace ostinel {
namespace {

using test::waitUntil;

std::size_t answeredGets(const ArenaDouble& d) {
  std::size_t n = 0;
  for (const DoubleRequest& r : d.requests()) n += r.method == "GET" && r.status != 0;
  return n;
}

// Two looks in a row: the second starts only once the first has been judged, so whatever the
// first found is waiting when the second is answered.
std::optional<double> lookTwice(ArenaOutput& out, const ArenaDouble& d) {
  std::optional<HandChange> found;
  for (int i = 0; i < 2 && !found; ++i) {
    const std::size_t before = answeredGets(d);
    out.lookForHandChange();
    EXPECT_TRUE(waitUntil([&] { return answeredGets(d) > before; }));
    found = out.takeHandChange();
  }
  if (!found) found = out.takeHandChange();
  return found ? std::optional<double>(found->bpm) : std::nullopt;
}

class ArenaOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(arena.ok()); }
  std::unique_ptr<ArenaOutput> makeOutput(double startBpm) {
    return std::make_unique<ArenaOutput>(std::make_shared<Arena>(arena.host(), clock), startBpm, clock);
  }

  ArenaDouble arena;
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
};

TEST_F(ArenaOutputTest, WhileAWriteWaitsOnlyTheNewestOfferIsWrittenNext) {
  auto out = makeOutput(128);
  arena.setDelay(0.5);
  out->offer({121, FollowState::glide});
  ASSERT_TRUE(waitUntil([&] {
    const std::vector<DoubleRequest> r = arena.requests();
    return std::any_of(r.begin(), r.end(), [](const DoubleRequest& q) { return q.method == "PUT"; });
  }));
  for (double bpm : {122.0, 123.0, 124.0}) out->offer({bpm, FollowState::glide});  // the tick never waits
  clock->advance(0.2);
  ASSERT_TRUE(waitUntil([&] { return arena.puts().size() == 2; }));
  EXPECT_EQ(arena.puts(), (std::vector<double>{121.0, 124.0}));
}

TEST_F(ArenaOutputTest, AHandChangeFoundHoldsWritesUntilTheTickHasTakenIt) {
  arena.setTempo(128);
  auto out = makeOutput(128);
  arena.setTempo(121);
  const std::size_t before = answeredGets(arena);
  out->lookForHandChange();
  ASSERT_TRUE(waitUntil([&] { return answeredGets(arena) > before; }));
  // The follower still says 128 until the next estimate: that must not overwrite the user's 121.
  for (int i = 0; i < 3; ++i) {
    clock->advance(0.2);
    out->offer({128.5, FollowState::locked});
  }
  const std::optional<double> found = lookTwice(*out, arena);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, 121.0);
  out->offer({121, FollowState::locked});  // the follower carries on from the user's tempo
  clock->advance(0.2);
  out->offer({121.5, FollowState::glide});
  ASSERT_TRUE(waitUntil([&] { return !arena.puts().empty(); }));
  EXPECT_EQ(arena.puts(), (std::vector<double>{121.5}));
}

// A glide writes every tenth of a second; a tempo set by hand in Arena between two of its writes
// is found before the next one, which would bury it, and the glide then goes on from the user's.
TEST_F(ArenaOutputTest, AHandChangeDuringAGlideIsFoundBeforeTheNextWriteCouldBuryIt) {
  arena.setTempo(120);
  auto out = makeOutput(120);
  double bpm = 120;
  for (int i = 1; i <= 5; ++i) {
    clock->advance(0.1);
    out->offer({bpm += 0.1, FollowState::glide});
    ASSERT_TRUE(waitUntil([&] { return arena.puts().size() == static_cast<std::size_t>(i); }));
  }
  arena.setTempo(100);
  clock->advance(0.1);
  out->offer({bpm += 0.1, FollowState::glide});
  std::optional<HandChange> found;
  ASSERT_TRUE(waitUntil([&] {
    if (!found) found = out->takeHandChange();
    return found || arena.puts().size() > 5;
  }));
  EXPECT_EQ(arena.tempo(), 100);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->bpm, 100);
  // The follower carries on from the user's tempo: nothing written back until it moves.
  out->offer({100, FollowState::candidate});
  clock->advance(0.1);
  out->offer({100.1, FollowState::glide});
  ASSERT_TRUE(waitUntil([&] { return arena.puts().size() == 6; }));
  EXPECT_EQ(arena.puts().back(), 100.1);
}

// Writes lost while Arena drops its connections leave it at an older tempo of ours: when it answers
// again, that is no hand change, and the glide's newest tempo goes to it.
TEST_F(ArenaOutputTest, WritesLostWhileArenaDroppedThemAreNoHandChangeOnceItAnswers) {
  arena.setTempo(120);
  auto out = makeOutput(120);
  clock->advance(0.1);
  out->offer({120.5, FollowState::glide});
  ASSERT_TRUE(waitUntil([&] { return arena.puts().size() == 1; }));
  arena.setFault(ArenaDouble::Fault::drop);
  for (double bpm = 121; bpm <= 123; bpm += 0.5) {
    const std::size_t before = arena.requests().size();
    clock->advance(0.1);
    out->offer({bpm, FollowState::glide});
    ASSERT_TRUE(waitUntil([&] {
      const std::vector<DoubleRequest> r = arena.requests();
      return r.size() > before && r.back().method == "PUT";
    }));
  }
  arena.setFault(ArenaDouble::Fault::none);
  clock->advance(0.1);
  out->lookForHandChange();
  out->offer({123.5, FollowState::glide});
  ASSERT_TRUE(waitUntil([&] { return arena.puts().size() == 2; }));
  EXPECT_EQ(arena.puts().back(), 123.5);
  EXPECT_FALSE(out->takeHandChange());
}

TEST_F(ArenaOutputTest, AnArenaNotReachedAtStartGetsTheFollowersTempoOnceItAnswers) {
  arena.setTempo(140);
  arena.applyFault(*ArenaDouble::parseFault("drop"));
  auto out = std::make_unique<ArenaOutput>(std::make_shared<Arena>(arena.host(), clock), std::nullopt, clock);
  out->offer({128, FollowState::hold});
  ASSERT_TRUE(waitUntil([&] { return !arena.requests().empty(); }));
  clock->advance(0.2);
  arena.setFault(ArenaDouble::Fault::none);
  // Arena's own 140 is not the user's hand: the follower's tempo goes to it instead.
  EXPECT_FALSE(lookTwice(*out, arena));
  clock->advance(0.2);
  out->offer({128, FollowState::hold});
  ASSERT_TRUE(waitUntil([&] { return !arena.puts().empty(); }));
  EXPECT_EQ(arena.puts(), (std::vector<double>{128.0}));
  // From then on a change in Arena is a hand change again.
  arena.setTempo(133);
  const std::optional<double> found = lookTwice(*out, arena);
  EXPECT_EQ(found, std::optional<double>(133.0));
}

// Arena's tempo range is 20-500 BPM: a reading outside fails a start and is no hand change.
TEST_F(ArenaOutputTest, ReadingsOutsideArenasRangeFailTheStartAndAreNoHandChange) {
  struct Case {
    double reading;
    std::optional<std::string> startError;  // none = the start succeeds
  };
  const std::vector<Case> cases = {
      {-5, "Arena reports a tempo of -5.00 BPM, outside 20\u2013500."},
      {0, "Arena reports a tempo of 0.00 BPM, outside 20\u2013500."},
      {19.99, "Arena reports a tempo of 19.99 BPM, outside 20\u2013500."},
      {20, std::nullopt},
      {500, std::nullopt},
      {500.01, "Arena reports a tempo of 500.01 BPM, outside 20\u2013500."},
      {1e308, "Arena reports a tempo of an unusable value, outside 20\u2013500."},
  };
  auto source = std::make_shared<test::FakeSource>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reading);
    arena.setTempoUnchecked(c.reading);
    const StartOutcome start = prepareRun({.host = arena.host()}, test::fakeFactory(source), makeOutputs, clock);
    EXPECT_EQ(start.error, c.startError);
    if (!c.startError) {
      EXPECT_EQ(start.startBpm, c.reading);
    }
    EXPECT_EQ(source->aliveCount(), start.error ? 0 : 1);  // no capture left behind a failure

    arena.setTempo(128);
    auto out = makeOutput(128);
    arena.setTempoUnchecked(c.reading);
    const std::optional<double> found = lookTwice(*out, arena);
    EXPECT_EQ(found, c.startError ? std::nullopt : std::optional<double>(c.reading));
  }
}

bool answering(const ArenaOutput& out) { return out.status().state == OutputState::ok; }

// Silent at once for a refusal or an error status, after a second for a stall; "no answer" until
// the client's timeout, "can't reach" from then on.
TEST_F(ArenaOutputTest, HealthFollowsDropsErrorsAndStalls) {
  struct Case {
    const char* fault;
    double silentAfterSec;  // fake seconds after the write began until it counts as silent
  };
  for (const Case& c : {Case{"drop", 0}, Case{"status 500", 0}, Case{"stall", 1.0}}) {
    SCOPED_TRACE(c.fault);
    auto out = makeOutput(128);
    EXPECT_TRUE(answering(*out));
    arena.applyFault(*ArenaDouble::parseFault(c.fault));
    const std::size_t before = arena.requests().size();
    clock->advance(0.2);
    out->offer({130, FollowState::glide});
    ASSERT_TRUE(waitUntil([&] { return arena.requests().size() > before; }));
    if (c.silentAfterSec > 0) {
      clock->advance(c.silentAfterSec - 0.1);
      EXPECT_TRUE(answering(*out));
      clock->advance(0.1);
    } else {
      ASSERT_TRUE(waitUntil([&] { return !answering(*out); }));
    }
    EXPECT_FALSE(answering(*out));
    EXPECT_NEAR(out->status().counters.silentSec, c.silentAfterSec, 1e-9);
    EXPECT_EQ(out->status().text, "no answer");
    clock->advance(2.0);
    EXPECT_NEAR(out->status().counters.silentSec, c.silentAfterSec + 2.0, 1e-9);
    clock->advance(arenaTimeoutSec - 2.0 - c.silentAfterSec);
    EXPECT_EQ(out->status().text, "can't reach");
    EXPECT_EQ(out->status().state, OutputState::silent);

    arena.applyFault({});
    if (c.silentAfterSec > 0) continue;  // the stalled write holds the worker until it gives up
    clock->advance(0.2);
    out->offer({131, FollowState::glide});  // the next exchange is answered
    ASSERT_TRUE(waitUntil([&] { return answering(*out); }));
  }
}

// The resync trigger reaches Arena on the next occurrence of the chosen 1 (a bar after it), a
// one-way trip early; without a 1, at once. Real time: the double stamps arrivals on the steady clock.
TEST(ArenaOutputResync, TheTriggerReachesArenaOnTheNextOccurrenceOfTheChosenOne) {
  struct Case {
    const char* what;
    double compositionDelaySec;      // the double's answers take this long
    std::optional<double> oneInSec;  // the chosen 1, from the press
    double reachInSec;               // when the true frame should arrive, from the press
  };
  const Case cases[] = {
      {"no 1 chosen: at once", 0, std::nullopt, 0},
      {"a 1 just before the press", 0, -0.1, 1.9},
      {"a 1 just after the press", 0, 0.2, 2.2},
      {"served late: the 1 after next", 0, -2.3, 1.7},
      // Round trips of 100 ms to the composition: the frames leave 50 ms early (the WebSocket
      // itself being quick, they arrive early: the estimate is applied).
      {"a slow composition", 0.1, 0.1, 2.1 - 0.05},
  };
  const auto clock = std::make_shared<SteadyClock>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArenaDouble arena;
    ASSERT_TRUE(arena.ok());
    arena.setDelay(c.compositionDelaySec);
    auto out = std::make_unique<ArenaOutput>(std::make_shared<Arena>(arena.host(), clock), 120, clock);
    out->lookForHandChange();  // one exchange measured before the press
    ASSERT_TRUE(waitUntil([&] { return answeredGets(arena) == 1 && out->oneWaySec() > 0; }));
    const double pressSec = clock->nowSec();
    ResyncPoint at{heardAt(pressSec), std::nullopt, 0.5};
    if (c.oneInSec) at.oneSec = heardAt(pressSec + *c.oneInSec);
    out->resync(at);
    ASSERT_TRUE(waitUntil([&] { return arena.presses() == 1; }));
    if (c.oneInSec) {
      EXPECT_NEAR(arena.pressTimes()[0] - pressSec, c.reachInSec, 0.015);
    } else {
      EXPECT_LT(arena.pressTimes()[0] - pressSec, 0.3);
    }
  }
}

}  // namespace
}  // namespace ostinel
