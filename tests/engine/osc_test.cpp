// OSC output: target texts, the send rules on a driven clock, and what a loopback receiver gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/osc_targets.h"
#include "common/tempo_rules.h"
#include "engine/outputs/osc_beats.h"
#include "engine/outputs/osc_messages.h"
#include "engine/outputs/osc_output.h"
#include "engine/outputs/osc_pacer.h"
#include "engine/outputs/osc_sender.h"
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

TEST(OscPacer, NoSignalGoesOutAsTheStateAtOnceAndTheLevelOnItsMoves) {
  OscPacer pacer;
  const OscSends first = pacer.offer(100, 124, FollowState::hold, false, -6.04);
  EXPECT_EQ(first.state, FollowState::hold);
  EXPECT_FALSE(first.noSignal);
  EXPECT_EQ(first.levelDbfs, -6.0);
  const OscSends lost = pacer.offer(100.02, 124, FollowState::hold, true, -120);
  EXPECT_EQ(lost.state, FollowState::hold);
  EXPECT_TRUE(lost.noSignal);
  EXPECT_FALSE(lost.levelDbfs);  // within a tenth of the last
  EXPECT_EQ(pacer.offer(100.12, 124, FollowState::hold, true, -120).levelDbfs, -120.0);
  EXPECT_FALSE(pacer.offer(100.14, 124, FollowState::hold, true, -120).state);
  EXPECT_FALSE(pacer.offer(100.3, 124, FollowState::hold, true, -119.8).levelDbfs);        // a small move waits
  EXPECT_EQ(pacer.offer(101.12, 124, FollowState::hold, true, -119.8).levelDbfs, -119.8);  // the repeat
  const OscSends back = pacer.offer(101.14, 124, FollowState::hold, false, -10);
  EXPECT_TRUE(back.state && !back.noSignal);
}

// The grid as the run offers it: a beat every `periodSec` from `firstSec`, each becoming the latest
// `placedAfterSec` after it is heard (half a beat and the input's latency), beat `oneIndex` a 1.
struct GridSim {
  double firstSec = 10;
  double periodSec = 0.5;
  long oneIndex = 0;
  bool confident = true;

  double placedAfterSec() const { return periodSec / 2 + 0.03; }
  double beatSec(long i) const { return firstSec + static_cast<double>(i) * periodSec; }
  HeardGrid at(double nowSec) const {
    HeardGrid g;
    const long n = static_cast<long>(std::floor((nowSec - placedAfterSec() - firstSec) / periodSec));
    if (n < 0) return g;
    g.valid = true;
    g.confident = confident;
    g.confidence = confident ? 0.8 : 0.1;
    g.periodSec = periodSec;
    g.lastBeatSec = heardAt(beatSec(n));
    g.nextBeatSec = heardAt(beatSec(n + 1));
    g.placeInBar = static_cast<int>(((n - oneIndex) % 4 + 4) % 4) + 1;
    return g;
  }
};

// OscOutput's sending worker: holds the newest beat handed and sends it when its time comes.
struct WorkerSim {
  struct Out {
    double atSec;
    OscBeat beat;
  };
  std::optional<OscBeat> pending;
  double handedSec = 0;
  std::uint64_t sentNumber = 0;
  std::vector<Out> sent;

  void runUntil(double nowSec) {
    if (!pending || secondsOf(pending->sendSec) > nowSec) return;
    const double atSec = std::max(secondsOf(pending->sendSec), handedSec);
    if (atSec - secondsOf(pending->sendSec) <= OscBeats::lateSec) sent.push_back({atSec, *pending});
    sentNumber = pending->number;
    pending.reset();
  }
  void hand(double nowSec, const std::optional<OscBeat>& beat) {
    pending = beat && beat->number > sentNumber ? beat : std::nullopt;
    handedSec = nowSec;
  }
};

// Ticks every 20 ms from `fromSec` to `toSec`, the worker running between ticks.
void tickBeats(OscBeats& beats, WorkerSim& worker, const GridSim& grid, double fromSec, double toSec,
               FollowState state = FollowState::locked) {
  for (double t = fromSec; t < toSec; t += 0.02) {
    worker.runUntil(t);
    worker.hand(t, beats.offer(heardAt(t), {60 / grid.periodSec, state, grid.at(t)}));
  }
}

TEST(OscBeats, EveryBeatGoesOutOnceOnTimeLessTheOffsetWithItsPlaceAndBar) {
  for (const double bpm : {90.0, 120.0, 174.0}) {
    for (const double offsetSec : {0.0, 0.1, -0.1, 0.2}) {
      SCOPED_TRACE(testing::Message() << bpm << " BPM, offset " << offsetSec);
      GridSim grid;
      grid.periodSec = 60 / bpm;
      OscBeats beats(offsetSec);
      WorkerSim worker;
      tickBeats(beats, worker, grid, 9.0, 19.0);
      ASSERT_GE(worker.sent.size(), 10u);
      // The first beat placed is the 1 of bar 1; the next one is the first still to come.
      EXPECT_LE(secondsOf(worker.sent.front().beat.beatSec), grid.beatSec(2) + 1e-9);
      EXPECT_GE(secondsOf(worker.sent.back().beat.beatSec), 19.0 + offsetSec - 2 * grid.periodSec);
      for (std::size_t k = 0; k < worker.sent.size(); ++k) {
        const OscBeat& b = worker.sent[k].beat;
        EXPECT_NEAR(worker.sent[k].atSec, secondsOf(b.beatSec) - offsetSec, 1e-9) << k;
        EXPECT_NEAR(secondsOf(b.sendSec), secondsOf(b.beatSec) - offsetSec, 1e-9) << k;
        const long i = std::lround((secondsOf(b.beatSec) - grid.firstSec) / grid.periodSec);
        EXPECT_EQ(b.placeInBar, i % 4 + 1) << k;
        EXPECT_EQ(b.bar, i / 4 + 1) << k;
        if (k > 0) {
          EXPECT_NEAR(secondsOf(b.beatSec) - secondsOf(worker.sent[k - 1].beat.beatSec), grid.periodSec, 1e-9) << k;
        }
      }
    }
  }
}

TEST(OscBeats, NothingGoesOutWhileTheGridIsNotOnTheBeat) {
  GridSim grid;
  OscBeats beats(0);
  WorkerSim worker;
  tickBeats(beats, worker, grid, 9.0, 12.0, FollowState::glide);
  tickBeats(beats, worker, grid, 12.0, 14.0, FollowState::hold);
  grid.confident = false;
  tickBeats(beats, worker, grid, 14.0, 16.0);
  EXPECT_TRUE(worker.sent.empty());

  // A beat handed while on the beat is withdrawn when the grid stops being so before its time.
  grid.confident = true;
  tickBeats(beats, worker, grid, 16.05, 16.4);
  ASSERT_TRUE(worker.pending);
  EXPECT_NEAR(secondsOf(worker.pending->beatSec), 16.5, 1e-9);
  grid.confident = false;
  tickBeats(beats, worker, grid, 16.4, 18.0);
  EXPECT_TRUE(worker.sent.empty());
  // Bars were counted all along: the beat at 18 s is the 17th since the 1 at 10 s.
  grid.confident = true;
  tickBeats(beats, worker, grid, 18.0, 18.3);
  ASSERT_EQ(worker.sent.size(), 1u);
  EXPECT_EQ(worker.sent[0].beat.placeInBar, 1);
  EXPECT_EQ(worker.sent[0].beat.bar, 5);
}

TEST(OscBeats, AResyncRestartsTheBarCountAtTheChosenOne) {
  struct Case {
    const char* what;
    double pressAfterBeatSec;  // the press, after beat 13 (heard at 16.5 s)
    long oneIndex;             // the beat the press chose
    bool gridPlacesItLater;    // the run places the 1 a tick after the output hears of it
  };
  for (const Case& c : {Case{"heard, not yet placed", 0.1, 13, false}, Case{"still to come", -0.1, 13, false},
                        Case{"the latest placed (a late resync)", 0.35, 13, false},
                        Case{"still to come, placed a tick later", -0.1, 13, true}}) {
    SCOPED_TRACE(c.what);
    GridSim grid;
    OscBeats beats(0);
    WorkerSim worker;
    const double pressSec = grid.beatSec(13) + c.pressAfterBeatSec;
    tickBeats(beats, worker, grid, 9.0, pressSec);
    const std::size_t before = worker.sent.size();
    beats.restartBarAt(heardAt(grid.beatSec(c.oneIndex)));
    if (c.gridPlacesItLater) tickBeats(beats, worker, grid, pressSec, pressSec + 0.02);
    grid.oneIndex = c.oneIndex;
    tickBeats(beats, worker, grid, pressSec + 0.02, 22.0);
    ASSERT_GT(worker.sent.size(), before + 8);
    for (std::size_t k = before; k < worker.sent.size(); ++k) {
      const OscBeat& b = worker.sent[k].beat;
      const long i = std::lround((secondsOf(b.beatSec) - grid.beatSec(c.oneIndex)) / grid.periodSec);
      ASSERT_GE(i, 0);
      EXPECT_EQ(b.placeInBar, i % 4 + 1) << k;
      EXPECT_EQ(b.bar, i / 4 + 1) << k;
    }
  }
}

// The tempo rises 0.1 BPM an offer, so each value received tells the offer that chose it.
TEST(OscOutput, AGlideReachesTheReceiverThrottledAndExact) {
  OscReceiver receiver;
  auto clock = std::make_shared<FakeClock>();
  OscOutput out({receiver.target()}, clock);
  // An offer every 1/64 s, exact in binary, so that the 0.1 s bound falls between two offers:
  // every 7th goes out (0.109 s apart), and the glide's end at offer 80 waits until offer 84.
  constexpr double offerEverySec = 1.0 / 64;
  std::vector<float> want;
  for (int k = 0; k <= 90; ++k) {
    const double bpm = std::min(128.0, 120 + 0.1 * k);
    out.offer({bpm, FollowState::glide});
    if (k % 7 == 0 && k <= 84) want.push_back(static_cast<float>(roundTempo(bpm)));
    // A resync behind each offer is waited for, so that the worker never merges two offers' sends
    // into one: what arrives is every send the output chose.
    out.resync({});
    ASSERT_TRUE(receiver.waitFor("/ostinel/resync", static_cast<std::size_t>(k) + 1)) << k;
    clock->advance(offerEverySec);
  }
  out.resync({});  // behind what the last offer sent
  ASSERT_TRUE(receiver.waitFor("/ostinel/resync", 92));
  std::vector<float> got;
  for (const OscReceived& m : receiver.at("/ostinel/bpm")) {
    EXPECT_EQ(m.types, "f");
    got.push_back(m.f);
  }
  EXPECT_EQ(got, want);
  EXPECT_FLOAT_EQ(got.back(), 128.0f);
  const std::vector<OscReceived> state = receiver.at("/ostinel/state");
  ASSERT_EQ(state.size(), 2u);  // at the start and its repeat a second (64 offers) later
  for (const OscReceived& m : state) {
    EXPECT_EQ(m.types, "s");
    EXPECT_EQ(m.s, "GLIDING");
  }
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

TEST(OscOutput, NoSignalIsTheStateWhileItLastsAndTheLevelGoesOut) {
  OscReceiver receiver;
  auto clock = std::make_shared<FakeClock>();
  OscOutput out({receiver.target()}, clock);
  out.offer({.bpm = 128, .state = FollowState::locked, .levelDbfs = -12.34});
  ASSERT_TRUE(receiver.waitFor("/ostinel/level", 1));
  EXPECT_EQ(receiver.at("/ostinel/level")[0].types, "f");
  EXPECT_FLOAT_EQ(receiver.at("/ostinel/level")[0].f, -12.3f);
  clock->advance(0.02);
  out.offer({.bpm = 128, .state = FollowState::hold, .noSignal = true, .levelDbfs = floorDbfs});
  ASSERT_TRUE(receiver.waitFor("/ostinel/state", 2));
  EXPECT_EQ(receiver.at("/ostinel/state").back().s, "NO SIGNAL");
  clock->advance(1.0);
  out.offer({.bpm = 128, .state = FollowState::hold, .noSignal = true, .levelDbfs = floorDbfs});
  ASSERT_TRUE(receiver.waitFor("/ostinel/state", 3));
  EXPECT_EQ(receiver.at("/ostinel/state").back().s, "NO SIGNAL");  // repeated while it lasts
  ASSERT_TRUE(receiver.waitFor("/ostinel/level", 2));
  EXPECT_FLOAT_EQ(receiver.at("/ostinel/level").back().f, static_cast<float>(floorDbfs));
  clock->advance(0.02);
  out.offer({.bpm = 128, .state = FollowState::hold, .levelDbfs = -20});
  ASSERT_TRUE(receiver.waitFor("/ostinel/state", 4));
  EXPECT_EQ(receiver.at("/ostinel/state").back().s, "HOLD");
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

// Breakdowns, drops and phrases go out at once, each with its bar.
TEST(OscOutput, SectionTurnsGoOutWithTheirBar) {
  OscReceiver receiver;
  OscOutput out({receiver.target()}, std::make_shared<SteadyClock>());
  Offer offer{124, FollowState::locked};
  offer.turns = {{SectionKind::breakdown, 10.0, 9}, {SectionKind::drop, 25.0, 17}, {SectionKind::phrase, 25.0, 17}};
  out.offer(offer);
  ASSERT_TRUE(receiver.waitFor("/ostinel/breakdown", 1));
  ASSERT_TRUE(receiver.waitFor("/ostinel/drop", 1));
  ASSERT_TRUE(receiver.waitFor("/ostinel/phrase", 1));
  EXPECT_EQ(receiver.at("/ostinel/breakdown")[0].types, "i");
  EXPECT_EQ(receiver.at("/ostinel/breakdown")[0].i, 9);
  EXPECT_EQ(receiver.at("/ostinel/drop")[0].i, 17);
  EXPECT_EQ(receiver.at("/ostinel/phrase")[0].i, 17);
  // Not again with the next offer.
  out.offer({124, FollowState::candidate});
  ASSERT_TRUE(receiver.waitFor("/ostinel/state", 2));
  EXPECT_EQ(receiver.at("/ostinel/drop").size(), 1u);
}

// What receivers get is the table of OSC messages (the manual and the README are written from it):
// every message a row, with its row's type tags, and every row sent.
TEST(OscOutput, SendsEveryMessageOfItsTableWithTheTablesTypes) {
  OscReceiver receiver;
  auto clock = std::make_shared<SteadyClock>();
  OscOutput out({receiver.target()}, clock);
  GridSim grid;
  grid.periodSec = 0.1;
  grid.firstSec = clock->nowSec() + 0.05;
  Offer first{124, FollowState::locked, grid.at(clock->nowSec())};
  first.levelDbfs = -12;
  first.turns = {{SectionKind::breakdown, 1, 9}, {SectionKind::drop, 2, 17}, {SectionKind::phrase, 2, 17}};
  out.offer(first);
  out.resync({});
  while (receiver.at(oscOutAddress(OscOutMessage::beat)).size() < 2 && clock->nowSec() < grid.firstSec + 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    out.offer({124, FollowState::locked, grid.at(clock->nowSec())});
  }
  out.stop();
  std::set<std::string> seen;
  for (const OscReceived& m : receiver.received()) {
    const auto row = std::ranges::find_if(oscOutTable, [&](const OscOutRow& r) { return m.path == r.address; });
    ASSERT_NE(row, oscOutTable.end()) << m.path;
    EXPECT_EQ(m.types, row->typeTags) << m.path;
    seen.insert(m.path);
  }
  for (const OscOutRow& row : oscOutTable) EXPECT_TRUE(seen.contains(row.address)) << row.address;
}

// The sending worker's own wait: beats ticked in on the steady clock reach a receiver once each,
// on the beat less the offset.
TEST(OscOutput, BeatsArriveOnceEachOnTheBeatLessTheOffset) {
  for (const double offsetMs : {0.0, 100.0}) {
    SCOPED_TRACE(offsetMs);
    OscReceiver receiver;
    auto clock = std::make_shared<SteadyClock>();
    OscOutput out({receiver.target()}, clock, offsetMs);
    GridSim grid;
    grid.periodSec = 0.4;
    grid.firstSec = clock->nowSec() + 0.1;
    while (clock->nowSec() < grid.firstSec + 3.5) {
      out.offer({150, FollowState::locked, grid.at(clock->nowSec())});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out.stop();
    const std::vector<OscReceived> beats = receiver.at("/ostinel/beat");
    ASSERT_GE(beats.size(), 5u);
    std::vector<double> errors;
    long previous = -1;
    for (const OscReceived& b : beats) {
      ASSERT_EQ(b.types, "ii");
      const double beatSec = b.atSec + offsetMs / 1000;
      const long i = std::lround((beatSec - grid.firstSec) / grid.periodSec);
      EXPECT_EQ(b.ints, (std::vector<int>{static_cast<int>(i % 4 + 1), static_cast<int>(i / 4 + 1)}));
      EXPECT_EQ(i, previous < 0 ? i : previous + 1);  // none twice, none left out
      previous = i;
      errors.push_back(std::abs(beatSec - grid.beatSec(i)));
    }
    std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2), errors.end());
    EXPECT_LT(errors[errors.size() / 2], 0.015);
  }
}

// The tick hands the next beat as soon as one's time has come, possibly before the worker has
// woken for it: that one still goes out, once.
TEST(OscOutput, ABeatDueWhenTheNextIsHandedStillGoesOut) {
  OscReceiver receiver;
  auto clock = std::make_shared<FakeClock>();
  OscOutput out({receiver.target()}, clock);
  GridSim grid;
  grid.firstSec = clock->nowSec() - 4.8;  // beat 10 is due 0.2 s from now
  out.offer({120, FollowState::locked, grid.at(clock->nowSec())});
  ASSERT_TRUE(receiver.waitFor("/ostinel/bpm", 1));  // the worker holds the beat
  clock->advance(0.205);
  out.offer({120, FollowState::locked, grid.at(clock->nowSec())});
  ASSERT_TRUE(receiver.waitFor("/ostinel/beat", 1));
  out.resync({});  // sent behind a second beat, were there one
  ASSERT_TRUE(receiver.waitFor("/ostinel/resync", 1));
  const std::vector<OscReceived> beats = receiver.at("/ostinel/beat");
  ASSERT_EQ(beats.size(), 1u);
  EXPECT_EQ(beats[0].ints, (std::vector<int>{3, 1}));  // the first bar this output saw
}

// A target whose host answers that nothing listens reads as no receiver, told apart from one that
// takes the messages; once a receiver listens there it reads as sending. Each resync is one send,
// judged at the next one on the output's clock.
TEST(OscOutput, AClosedPortReadsAsNoReceiverUntilAReceiverListensThere) {
  std::string closed;
  unsigned closedPort = 0;
  {
    const OscReceiver gone;
    closed = gone.target();
    closedPort = static_cast<unsigned>(std::stoul(closed.substr(closed.rfind(':') + 1)));
  }
  const OscReceiver alive;
  auto clock = std::make_shared<FakeClock>();
  OscOutput out({closed, alive.target()}, clock);
  EXPECT_EQ(out.status().text, "sending");  // nothing was refused yet
  std::size_t sends = 0;
  // One send to both; the live receiver's copy follows the closed port's.
  const auto sendBoth = [&] {
    clock->advance(OscSocket::refusalWaitSec + 0.05);
    out.resync({});
    return alive.waitFor("/ostinel/resync", ++sends);
  };
  ASSERT_TRUE(sendBoth());
  ASSERT_TRUE(sendBoth());
  OutputStatus s = out.status();
  EXPECT_EQ(s.state, OutputState::waiting);
  EXPECT_EQ(s.text, "no receiver at " + closed);
  EXPECT_EQ(s.counters, (OutputCounters{.reached = 1, .given = 2}));

  const OscReceiver appeared(false, closedPort);
  ASSERT_EQ(appeared.target(), closed);
  ASSERT_TRUE(sendBoth());  // tells of the refusal before the receiver came; this one arrives
  ASSERT_TRUE(appeared.waitFor("/ostinel/resync", 1));
  ASSERT_TRUE(sendBoth());
  s = out.status();
  EXPECT_EQ(s.state, OutputState::ok);
  EXPECT_EQ(s.text, "sending");
  EXPECT_EQ(s.counters, (OutputCounters{.reached = 2, .given = 2}));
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
  out.resync({});  // sent behind anything the offer after the stop would have sent
  ASSERT_TRUE(receiver.waitFor("/ostinel/resync", 2));
  EXPECT_EQ(receiver.at("/ostinel/bpm").size(), 1u);
  EXPECT_EQ(receiver.at("/ostinel/state").size(), 1u);
}

}  // namespace
}  // namespace ostinel
