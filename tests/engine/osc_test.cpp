// OSC output: target texts, the send rules on a driven clock, and what a loopback receiver gets.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/osc_targets.h"
#include "engine/outputs/osc_output.h"
#include "engine/outputs/osc_pacer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/osc_receiver.h"

namespace ostinel {
namespace {

using test::FakeClock;
using test::OscReceived;
using test::OscReceiver;

TEST(OscTargets, SortsTextsIntoValidAndInvalid) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    const char* port;
  };
  const Case cases[] = {
      {"127.0.0.1:9000", true, "127.0.0.1", "9000"},
      {"desk.local:53000", true, "desk.local", "53000"},
      {"[::1]:7000", true, "::1", "7000"},
      {"h:65535", true, "h", "65535"},
      {"a b:1", false, "", ""},
      {"h/x:9000", false, "", ""},
      {"h:0", false, "", ""},
      {"h:65536", false, "", ""},
      {"h", false, "", ""},  // no port: nowhere to send
      {"::1:9000", false, "", ""},
      {"", false, "", ""},
      {"h:900O", false, "", ""},
      {"h:9000\nx=1", false, "", ""},
      {"[::1\x01]:9000", false, "", ""},
  };
  for (const Case& c : cases) {
    const OscTargets t = parseOscTargets({c.text});
    ASSERT_EQ(t.valid.size(), c.valid ? 1u : 0u) << c.text;
    ASSERT_EQ(t.invalid.size(), c.valid ? 0u : 1u) << c.text;
    if (c.valid) {
      EXPECT_EQ(t.valid[0].host, c.host);
      EXPECT_EQ(t.valid[0].port, c.port);
      EXPECT_EQ(t.valid[0].text, c.text);
    } else {
      EXPECT_EQ(t.invalid[0], c.text);
    }
  }
}

TEST(OscTargets, ALineSplitsAtCommasAndSpaces) {
  EXPECT_EQ(splitOscTargets(" a:1,b:2  ,, c:3\t[::1]:4 "), (std::vector<std::string>{"a:1", "b:2", "c:3", "[::1]:4"}));
  EXPECT_TRUE(splitOscTargets(" , ").empty());
  EXPECT_EQ(joinOscTargets({"a:1", "b:2"}), "a:1, b:2");
}

// The tick offers every 20 ms; the rules decide what goes out.
struct Sent {
  double atSec;
  OscSends sends;
};

std::vector<Sent> offerEvery20ms(OscPacer& pacer, double& now, double seconds, double fromBpm, double toBpm,
                                 FollowState state) {
  std::vector<Sent> out;
  const int n = static_cast<int>(seconds / 0.02 + 0.5);
  for (int k = 1; k <= n; ++k) {
    now += 0.02;
    const OscSends s = pacer.offer(now, fromBpm + (toBpm - fromBpm) * k / n, state);
    if (s.bpm || s.state) out.push_back({now, s});
  }
  return out;
}

TEST(OscPacer, AGlideGoesOutAtMostEveryTenthOfASecondAndEndsOnItsValue) {
  OscPacer pacer;
  double now = 100;
  ASSERT_EQ(pacer.offer(now, 120, FollowState::glide).bpm, 120.0);
  std::vector<Sent> sent = offerEvery20ms(pacer, now, 2.0, 120, 128, FollowState::glide);
  // The last step may fall within 0.1 s of the one before: it follows as the tempo stands.
  for (const Sent& s : offerEvery20ms(pacer, now, 0.2, 128, 128, FollowState::glide)) sent.push_back(s);
  std::vector<Sent> bpm;
  for (const Sent& s : sent)
    if (s.sends.bpm) bpm.push_back(s);
  ASSERT_GE(bpm.size(), 15u);
  double last = 100;
  for (const Sent& s : bpm) {
    EXPECT_GE(s.atSec - last, 0.1 - 1e-9);
    last = s.atSec;
  }
  EXPECT_EQ(bpm.back().sends.bpm, 128.0);
}

TEST(OscPacer, StandingStillRepeatsBothEverySecond) {
  OscPacer pacer;
  double now = 100;
  const OscSends first = pacer.offer(now, 124.004, FollowState::locked);
  EXPECT_EQ(first.bpm, 124.0);
  EXPECT_EQ(first.state, FollowState::locked);
  // Moves smaller than 0.02 BPM are no change.
  const std::vector<Sent> sent = offerEvery20ms(pacer, now, 3.1, 124.004, 124.014, FollowState::locked);
  ASSERT_EQ(sent.size(), 3u);
  double last = 100;
  for (std::size_t k = 0; k < sent.size(); ++k) {
    // Each a second after the last, give or take one 20 ms offer.
    EXPECT_GE(sent[k].atSec - last, 1.0 - 1e-9);
    EXPECT_LT(sent[k].atSec - last, 1.02 + 1e-9);
    last = sent[k].atSec;
    EXPECT_TRUE(sent[k].sends.bpm && sent[k].sends.state);
  }
}

TEST(OscPacer, AStateChangeGoesOutAtOnce) {
  OscPacer pacer;
  pacer.offer(100, 124, FollowState::candidate);
  const OscSends changed = pacer.offer(100.02, 124, FollowState::glide);
  EXPECT_EQ(changed.state, FollowState::glide);
  EXPECT_FALSE(changed.bpm);  // the tempo has not moved
  EXPECT_FALSE(pacer.offer(100.04, 124, FollowState::glide).state);
}

// Offers `bpm` and `state` on a 20 ms beat of wall clock for `seconds`.
void tickFor(OscOutput& out, double seconds, double fromBpm, double toBpm, FollowState state) {
  const int n = static_cast<int>(seconds / 0.02 + 0.5);
  auto next = std::chrono::steady_clock::now();
  for (int k = 1; k <= n; ++k) {
    out.offer({fromBpm + (toBpm - fromBpm) * k / n, state});
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
}

TEST(OscOutput, AGlideReachesTheReceiverThrottledAndExact) {
  OscReceiver receiver;
  OscOutput out({receiver.target()}, std::make_shared<SteadyClock>());
  out.offer({120, FollowState::glide});
  tickFor(out, 1.6, 120, 128, FollowState::glide);
  tickFor(out, 0.2, 128, 128, FollowState::glide);
  ASSERT_TRUE(receiver.waitFor("/ostinel/state", 1));
  const std::vector<OscReceived> bpm = receiver.at("/ostinel/bpm");
  ASSERT_GE(bpm.size(), 8u);
  EXPECT_EQ(bpm.front().types, "f");
  EXPECT_NEAR(bpm.front().f, 120.0f, 0.2f);  // the worker may start after a tick or two
  EXPECT_FLOAT_EQ(bpm.back().f, 128.0f);
  // Wall-clock arrival adds a few milliseconds of scheduling either way; a message every tick
  // would come 0.02 s apart.
  for (std::size_t k = 1; k < bpm.size(); ++k) EXPECT_GT(bpm[k].atSec - bpm[k - 1].atSec, 0.085) << k;
  const std::vector<OscReceived> state = receiver.at("/ostinel/state");
  EXPECT_EQ(state.front().types, "s");
  EXPECT_EQ(state.front().s, "GLIDING");
}

TEST(OscOutput, RepeatsEverySecondAndSendsAStateChangeAtOnce) {
  OscReceiver receiver;
  auto clock = std::make_shared<FakeClock>();
  OscOutput out({receiver.target()}, clock);
  out.offer({128, FollowState::locked});
  ASSERT_TRUE(receiver.waitFor("/ostinel/state", 1));
  ASSERT_TRUE(receiver.waitFor("/ostinel/bpm", 1));

  // Every second without a change repeats both.
  clock->advance(0.5);
  out.offer({128, FollowState::locked});
  for (std::size_t k = 2; k <= 3; ++k) {
    clock->advance(1.0);
    out.offer({128, FollowState::locked});
    ASSERT_TRUE(receiver.waitFor("/ostinel/bpm", k));
    ASSERT_TRUE(receiver.waitFor("/ostinel/state", k));
  }
  EXPECT_FLOAT_EQ(receiver.at("/ostinel/bpm").back().f, 128.0f);
  EXPECT_EQ(receiver.at("/ostinel/state").back().s, "LOCKED");

  out.offer({128, FollowState::hold});  // same instant on the clock
  ASSERT_TRUE(receiver.waitFor("/ostinel/state", 4));
  EXPECT_EQ(receiver.at("/ostinel/state").back().s, "HOLD");
  EXPECT_EQ(receiver.at("/ostinel/bpm").size(), 3u);
}

TEST(OscOutput, EveryValidTargetReceivesAndInvalidOnesAreSkipped) {
  OscReceiver first;
  OscReceiver second(true);
  OscOutput out({"a b:1", first.target(), "h/x:9000", "localhost:0", second.target()}, std::make_shared<SteadyClock>());
  EXPECT_EQ(out.skipped(), (std::vector<std::string>{"a b:1", "h/x:9000", "localhost:0"}));
  out.offer({126.5, FollowState::candidate});
  out.resync({});
  for (const OscReceiver* r : {&first, &second}) {
    ASSERT_TRUE(r->waitFor("/ostinel/resync", 1));
    ASSERT_TRUE(r->waitFor("/ostinel/bpm", 1));
    ASSERT_TRUE(r->waitFor("/ostinel/state", 1));
    EXPECT_FLOAT_EQ(r->at("/ostinel/bpm")[0].f, 126.5f);
    EXPECT_EQ(r->at("/ostinel/state")[0].s, "LISTENING");
    EXPECT_EQ(r->at("/ostinel/resync")[0].types, "i");
    EXPECT_EQ(r->at("/ostinel/resync")[0].i, 1);
  }
}

TEST(OscOutput, AfterStopOnlyResyncGoesOut) {
  OscReceiver receiver;
  auto clock = std::make_shared<FakeClock>();
  OscOutput out({receiver.target()}, clock);
  out.offer({120, FollowState::hold});
  ASSERT_TRUE(receiver.waitFor("/ostinel/state", 1));
  out.stop();
  clock->advance(2);
  out.offer({130, FollowState::locked});
  out.resync({});
  ASSERT_TRUE(receiver.waitFor("/ostinel/resync", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(receiver.at("/ostinel/bpm").size(), 1u);
  EXPECT_EQ(receiver.at("/ostinel/state").size(), 1u);
}

}  // namespace
}  // namespace ostinel
