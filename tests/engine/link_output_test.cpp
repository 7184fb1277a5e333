// The Link output and the engine with Link, against a second Link peer, in a private network
// namespace with loopback alone (the test program enters one itself, or skips).

#include "engine/outputs/link_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "tests/arena/test_support.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/fake_main_thread.h"
#include "tests/support/private_network.h"
#include "tools/arena_double/arena_double.h"
#include "tools/link_peer/link_peer.h"

namespace ostinel {
namespace {

using test::FakeMainThread;
using test::waitUntil;
using namespace std::chrono_literals;

constexpr double rateHz = 8000;  // the fake source's rate

// Every test here enables Link: only with loopback alone.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::privateNetworkSkipReason().empty()) GTEST_SKIP() << test::privateNetworkSkipReason();
    ASSERT_TRUE(onlyLoopbackNetwork());
  }
};

// Offers `bpm` every 20 ms for `sec` seconds, as the tick does.
void offerFor(LinkOutput& out, double bpm, double sec) {
  for (int i = 0; i < static_cast<int>(sec / 0.02); ++i) {
    out.offer({bpm, FollowState::locked});
    std::this_thread::sleep_for(20ms);
  }
}

// Half a bar's distance of `phase` from the bar line, in beats.
double fromBarLine(double phase) { return std::min(phase, LinkOutput::quantum - phase); }

TEST_F(LinkTest, APeerTakesOurTempoWithinASecondOfJoiningAndFollowsAGlide) {
  // The peer joins after Ostinel, or was there first with a tempo of its own.
  for (const bool peerFirst : {false, true}) {
    SCOPED_TRACE(peerFirst ? "peer first" : "Ostinel first");
    LinkPeer peer(100);
    if (peerFirst) peer.enable(true);
    auto joined = std::chrono::steady_clock::now();
    auto out = std::make_unique<LinkOutput>(120, nullptr);
    offerFor(*out, 120, 0.1);
    if (!peerFirst) {
      joined = std::chrono::steady_clock::now();
      peer.enable(true);
    }
    double tookSec = -1;
    for (int i = 0; i < 100 && tookSec < 0; ++i) {
      out->offer({120, FollowState::locked});
      if (peer.peers() == 1 && std::abs(peer.tempo() - 120) < 0.01)
        tookSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - joined).count();
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_GE(tookSec, 0);
    EXPECT_LT(tookSec, 1.0);
    EXPECT_TRUE(waitUntil([&] { return out->status().counters.peers == std::optional<std::size_t>(1); }, 1.0));
    offerFor(*out, 120, 0.6);  // past the merge: the peer's old tempo was no hand change
    EXPECT_FALSE(out->takeHandChange());

    // A glide in steps of 0.25 BPM: the peer reads every step.
    for (int k = 1; k <= 32; ++k) {
      const double bpm = 120 + 0.25 * k;
      out->offer({bpm, FollowState::glide});
      ASSERT_TRUE(waitUntil([&] { return std::abs(peer.tempo() - bpm) < 0.01; }, 0.5)) << bpm;
    }
    EXPECT_FALSE(out->takeHandChange());

    out.reset();  // leaving the session
    EXPECT_TRUE(waitUntil([&] { return peer.peers() == 0; }, 2.0));
  }
}

TEST_F(LinkTest, ResyncPutsThePeersBarLineAtThePress) {
  auto clock = std::make_shared<SteadyClock>();
  LinkPeer peer(120);
  peer.enable(true);
  LinkOutput out(120, clock);
  ASSERT_TRUE(waitUntil([&] { return peer.peers() == 1; }, 2.0));
  offerFor(out, 120, 0.1);
  // A press served at once, and one served 0.3 s late (behind an Arena resync that waited).
  for (const double lateSec : {0.0, 0.3}) {
    const auto pressed = peer.now();
    const double pressedSec = clock->nowSec();
    std::this_thread::sleep_for(std::chrono::duration<double>(lateSec));
    out.resync({.pressedSec = heardAt(pressedSec)});
    ASSERT_TRUE(waitUntil([&] { return fromBarLine(peer.phaseAt(pressed, LinkOutput::quantum)) < 0.01; }, 1.0))
        << "late " << lateSec << ": phase " << peer.phaseAt(pressed, LinkOutput::quantum);
    // The tempo stays; the next bar line is a bar later.
    EXPECT_NEAR(peer.tempo(), 120.0, 0.01);
    EXPECT_LT(fromBarLine(peer.phaseAt(pressed + 2s, LinkOutput::quantum)), 0.01);
  }
}

// A steady 120 BPM grid as the tracker offers it: beats every half second from `originSec`, place
// 1 on the origin; confident and locked.
Offer gridOffer(double nowSec, double originSec) {
  constexpr double periodSec = 0.5;
  const double n = std::floor((nowSec - originSec) / periodSec);
  HeardGrid grid{.valid = true,
                 .lastBeatSec = heardAt(originSec + n * periodSec),
                 .nextBeatSec = heardAt(originSec + (n + 1) * periodSec),
                 .periodSec = periodSec,
                 .confidence = 1,
                 .placeInBar = static_cast<int>(std::fmod(std::fmod(n, 4) + 4, 4)) + 1,
                 .confident = true};
  return {120, FollowState::locked, grid};
}

TEST_F(LinkTest, TheBarLandsOnTheChosenOneLessTheOffsetAndTheGridKeepsItThere) {
  for (const double offsetMs : {80.0, -150.0}) {
    SCOPED_TRACE(offsetMs);
    auto clock = std::make_shared<SteadyClock>();
    LinkPeer peer(120);
    peer.enable(true);
    LinkOutput out(120, clock, offsetMs);
    ASSERT_TRUE(waitUntil([&] { return peer.peers() == 1; }, 2.0));
    std::this_thread::sleep_for(2s);                   // past Link's measure of the other peer's clock
    const double originSec = clock->nowSec() + 0.123;  // the music's 1s, off the session's bar
    // Link's clock against the engine's, read together.
    const double before = clock->nowSec();
    const auto linkNow = peer.now();
    const double engineNow = (before + clock->nowSec()) / 2;
    const auto toLink = [&](double sec) {
      return linkNow + std::chrono::microseconds(std::llround((sec - engineNow) * 1e6));
    };
    // A press 100 ms after a 1: the bar is placed on that 1, early by the offset.
    for (int i = 0; i < 10; ++i) {
      out.offer(gridOffer(clock->nowSec(), originSec));
      std::this_thread::sleep_for(20ms);
    }
    const double oneSec = originSec + 4 * 0.5 * std::ceil((clock->nowSec() - originSec) / 2);
    while (clock->nowSec() < oneSec + 0.1) std::this_thread::sleep_for(1ms);
    out.resync({.pressedSec = heardAt(clock->nowSec()), .oneSec = heardAt(oneSec), .periodSec = 0.5});
    const auto barAt = toLink(oneSec - offsetMs / 1000);
    ASSERT_TRUE(waitUntil([&] { return fromBarLine(peer.phaseAt(barAt, LinkOutput::quantum)) < 0.01; }, 1.0))
        << peer.phaseAt(barAt, LinkOutput::quantum);
    // Three seconds of the grid, past the time a wrong phase would be forced: the bar stays where
    // it was placed, 120 BPM on.
    double worst = 0;
    for (int i = 0; i < 150; ++i) {
      out.offer(gridOffer(clock->nowSec(), originSec));
      std::this_thread::sleep_for(20ms);
      const auto now = peer.now();
      const double beatsOn = static_cast<double>((now - barAt).count()) / 0.5e6;
      worst = std::max(worst, fromBarLine(std::fmod(peer.phaseAt(now, LinkOutput::quantum) - beatsOn + 400, 4)));
    }
    EXPECT_LT(worst, 0.01);
    EXPECT_NEAR(peer.tempo(), 120.0, 0.01);
  }
}

TEST_F(LinkTest, ASmallErrorIsNudgedAwayWithinOnePercentAndTheSessionIsLeftAtTheFollowedTempo) {
  auto clock = std::make_shared<SteadyClock>();
  LinkPeer peer(120);
  peer.enable(true);
  auto out = std::make_unique<LinkOutput>(120, clock);
  ASSERT_TRUE(waitUntil([&] { return peer.peers() == 1; }, 2.0));
  // Link measures the other peer's clock for a moment after joining: a timeline committed before that
  // moves once the measure is in.
  std::this_thread::sleep_for(2s);
  const double originSec = clock->nowSec();
  out->resync({.pressedSec = heardAt(originSec), .oneSec = heardAt(originSec), .periodSec = 0.5});
  // The peer sees the resync's bar line a broadcast later (longer on a loaded machine): steps are
  // counted from then on.
  const auto beatsSinceOrigin = [&] {
    const double before = clock->nowSec();
    const auto linkNow = peer.now();
    const double sec = (before + clock->nowSec()) / 2 - originSec;
    return std::pair{linkNow, sec / 0.5};
  };
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto [linkNow, beats] = beatsSinceOrigin();
        return fromBarLine(std::fmod(peer.phaseAt(linkNow, LinkOutput::quantum) - beats + 400, 4)) < 0.01;
      },
      2.0));
  // The music 30 ms (0.06 beat) later than the bar placed: the session slows by at most 1 % without
  // a jump of its timeline, and is on the music's beats within a few seconds.
  const double musicSec = originSec + 0.030;
  double slowest = 120;
  double widestStep = 0;  // the timeline against where its tempo would have taken it, beats
  std::optional<std::pair<std::chrono::microseconds, double>> last;
  bool onTheMusic = false;
  for (int i = 0; i < 250 && !onTheMusic; ++i) {
    out->offer(gridOffer(clock->nowSec(), musicSec));
    std::this_thread::sleep_for(20ms);
    slowest = std::min(slowest, peer.tempo());
    const double before = clock->nowSec();
    const auto linkNow = peer.now();
    const double lateSec = (before + clock->nowSec()) / 2 - musicSec;
    const double phase = peer.phaseAt(linkNow, LinkOutput::quantum);
    if (last) {
      const double expected =
          last->second + static_cast<double>((linkNow - last->first).count()) / 1e6 * peer.tempo() / 60;
      widestStep = std::max(widestStep, fromBarLine(std::fmod(phase - expected + 8, LinkOutput::quantum)));
    }
    last = {linkNow, phase};
    onTheMusic = fromBarLine(std::fmod(phase - lateSec / 0.5 + 8, LinkOutput::quantum)) < 0.004;
  }
  EXPECT_TRUE(onTheMusic);
  EXPECT_LT(slowest, 120 - 0.1);
  EXPECT_GE(slowest, 120 * 0.99 - 0.001);
  EXPECT_LT(widestStep, 0.002);
  // Leaving while a nudge is in force: the others keep the followed tempo.
  for (int i = 0; i < 30 && peer.tempo() > 119.9; ++i) {
    out->offer(gridOffer(clock->nowSec(), musicSec + 0.03 + 0.5 * i));
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_LT(peer.tempo(), 119.9);
  out->stop();
  EXPECT_TRUE(waitUntil([&] { return peer.peers() == 0; }, 2.0));
  EXPECT_NEAR(peer.tempo(), 120.0, 0.001);
}

// The engine with Link: fake capture and main thread, the Arena double, the steady clock.
class EngineLinkTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    if (IsSkipped()) return;
    ArenaDouble::Options options;
    options.tempo = 120.0;
    arena = std::make_unique<ArenaDouble>(options);
    ASSERT_TRUE(arena->ok());
    engine = std::make_unique<Engine>(main, test::fakeFactory(source), nullptr);
    engine->setObserver([this] { seen.push_back(engine->published()); });
  }
  void TearDown() override {
    engine.reset();
    main->drain();
  }
  void start(const std::string& host, bool link) {
    engine->start({.host = host, .link = link});
    ASSERT_TRUE(main->pumpUntil([&] { return engine->published().running || engine->published().error; }, 10s));
    ASSERT_FALSE(engine->published().error) << *engine->published().error;
  }
  // Silence for half the 12 s window: estimates are due once a second from then on.
  void feedSilence(double seconds) {
    source->deliver(std::vector<float>(static_cast<std::size_t>(rateHz * seconds), 0.0f));
  }
  std::optional<std::size_t> linkPeers() const {
    for (const OutputStatus& s : engine->published().outputs)
      if (s.name == "Link") return s.counters.peers;
    return std::nullopt;
  }

  std::shared_ptr<FakeMainThread> main = std::make_shared<FakeMainThread>();
  std::shared_ptr<test::FakeSource> source = std::make_shared<test::FakeSource>();
  std::unique_ptr<ArenaDouble> arena;
  std::unique_ptr<Engine> engine;
  std::vector<PublishedState> seen;  // the published state after every observed write
};

// The published state once the run began: `running`, then the state and the start note.
PublishedState atStart(const std::vector<PublishedState>& seen) {
  for (std::size_t i = 0; i + 2 < seen.size(); ++i)
    if (seen[i].running) return seen[i + 2];
  return {};
}

TEST_F(EngineLinkTest, APeersTempoIsTakenOverByTheFollowerThenWrittenToArena) {
  LinkPeer peer(100);
  peer.enable(true);
  start(arena->host(), true);
  EXPECT_EQ(engine->published().bpm, 120.0);  // Arena's tempo, which the peer then takes
  ASSERT_TRUE(main->pumpUntil([&] { return linkPeers() == 1u; }));
  ASSERT_TRUE(waitUntil([&] { return std::abs(peer.tempo() - 120) < 0.01; }, 1.0));
  feedSilence(7);
  std::this_thread::sleep_for(700ms);  // past the merge

  peer.setTempo(126.5);
  ASSERT_TRUE(main->pumpUntil([&] { return std::abs(engine->published().bpm - 126.5) < 0.01; }, 4s));
  ASSERT_TRUE(waitUntil([&] { return !arena->puts().empty(); }, 2.0));
  EXPECT_NEAR(arena->puts().back(), 126.5, 0.005);
  EXPECT_NEAR(peer.tempo(), 126.5, 0.01);  // not pushed back to 120

  engine->stop();
  EXPECT_TRUE(waitUntil([&] { return peer.peers() == 0; }, 2.0));  // left at stop
}

TEST_F(EngineLinkTest, APeersTempoOutsideTwentyToFiveHundredIsIgnoredWithOneNotice) {
  LinkPeer peer(120);
  peer.enable(true);
  start(arena->host(), true);
  ASSERT_TRUE(main->pumpUntil([&] { return linkPeers() == 1u; }));
  feedSilence(7);
  std::this_thread::sleep_for(700ms);  // past the merge

  // The silence fed is no signal, told as a notice of its own: only the others are counted.
  const auto ignored = [&] {
    const auto& n = engine->published().notices;
    return std::count_if(n.begin(), n.end(), [](const std::string& s) { return s.starts_with("Ignored"); });
  };
  peer.setTempo(999);
  ASSERT_TRUE(main->pumpUntil([&] { return ignored() == 1; }, 4s));
  EXPECT_NE(std::find(engine->published().notices.begin(), engine->published().notices.end(),
                      "Ignored a tempo of 999.00 BPM set at Link, outside 20\u2013500"),
            engine->published().notices.end());
  // Ostinel's own tempo goes back to the session.
  ASSERT_TRUE(waitUntil([&] { return std::abs(peer.tempo() - 120) < 0.01; }, 2.0));

  peer.setTempo(10);  // Link holds nothing below 20: the session carries 20, which every output can
  ASSERT_TRUE(main->pumpUntil([&] { return std::abs(engine->published().bpm - 20) < 0.01; }, 4s));
  for (const PublishedState& p : seen) {
    if (p.running) {
      EXPECT_TRUE(p.bpm >= 20 && p.bpm <= 500) << p.bpm;
    }
  }
  EXPECT_EQ(ignored(), 1);

  // Arena's worker looks before it writes: the stop note tells what it last wrote.
  ASSERT_TRUE(main->pumpUntil([&] { return arena->tempo() == 20; }, 4s));
  engine->stop();
  EXPECT_EQ(engine->published().note, "Stopped. Arena left at 20.00 BPM");
}

TEST_F(EngineLinkTest, WithLinkOnArenaIsOptional) {
  struct Case {
    std::string name;
    std::string host;  // "double" = the Arena double
    std::optional<double> peerBpm;
    double startBpm;
    std::vector<std::string> outputs;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"no host, alone", "", std::nullopt, 128.0, {"Link"}, "listening"},
      {"no host, a peer at 100", "", 100.0, 100.0, {"Link"}, "listening"},
      {"Arena unreachable, a peer at 90",
       "127.0.0.1:1",
       90.0,
       90.0,
       {"Arena", "Link"},
       "listening; Arena was not reached at 127.0.0.1:1, still trying"},
      {"Arena answering", "double", 90.0, 120.0, {"Arena", "Link"}, "listening"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LinkPeer> peer;
    if (c.peerBpm) {
      peer = std::make_unique<LinkPeer>(*c.peerBpm);
      peer->enable(true);
      // Sessions younger than half a second apart are ordered by id: let the peer's be older.
      std::this_thread::sleep_for(600ms);
    }
    const std::size_t requestsBefore = arena->requests().size();
    seen.clear();
    start(c.host == "double" ? arena->host() : c.host, true);
    EXPECT_NEAR(atStart(seen).bpm, c.startBpm, 0.01);
    EXPECT_EQ(atStart(seen).note, c.note);
    ASSERT_TRUE(main->pumpUntil([&] { return !engine->published().outputs.empty(); }));
    std::vector<std::string> names;
    for (const OutputStatus& s : engine->published().outputs) names.push_back(s.name);
    EXPECT_EQ(names, c.outputs);
    if (c.host.empty()) {
      EXPECT_EQ(arena->requests().size(), requestsBefore);  // nothing goes to any Arena
    }
    if (peer) {
      EXPECT_TRUE(waitUntil([&] { return std::abs(peer->tempo() - c.startBpm) < 0.01; }, 1.0));
    }
    engine->stop();
    main->drain();
  }
}

TEST_F(EngineLinkTest, LinkOffMakesNoLinkTraffic) {
  LinkPeer peer(100);
  peer.enable(true);
  start(arena->host(), false);
  std::this_thread::sleep_for(1s);
  main->drain();
  EXPECT_EQ(peer.peers(), 0u);
  EXPECT_EQ(peer.tempo(), 100.0);
  for (const OutputStatus& s : engine->published().outputs) EXPECT_NE(s.name, "Link");
}

TEST_F(EngineLinkTest, WithLinkOffAnUnreachableArenaStillFailsTheStart) {
  engine->start({.host = "127.0.0.1:1"});
  ASSERT_TRUE(main->pumpUntil([&] { return engine->published().error.has_value(); }));
  EXPECT_EQ(*engine->published().error,
            "Can't reach Arena at 127.0.0.1:1. In Arena: Preferences > Webserver, enable it (port 8080).");
}

}  // namespace
}  // namespace ostinel

int main(int argc, char** argv) {
  ostinel::test::enterPrivateNetwork(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
