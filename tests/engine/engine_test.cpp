// The engine's rules with a fake capture, a fake clock, a test-pumped main thread and the Arena double.

#include "engine/engine.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tests/arena/test_support.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_main_thread.h"
#include "tests/support/osc_receiver.h"
#include "tools/arena_double/arena_double.h"
#include "tools/demo_track/groove.h"
#include "tracking/tracker.h"

namespace ostinel {
namespace {

using test::FakeClock;
using test::FakeMainThread;
using test::FakeSource;
using namespace std::chrono_literals;

constexpr double rateHz = 8000;  // the fake source's rate: small blocks, same analysis

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ArenaDouble::Options options;
    options.tempo = 120.0;
    arena = std::make_unique<ArenaDouble>(options);
    ASSERT_TRUE(arena->ok());
    engine = std::make_unique<Engine>(main, test::fakeFactory(source), clock);
    engine->setObserver([this] { seen.push_back(engine->published()); });
  }
  void TearDown() override {
    engine.reset();
    main->drain();
  }

  void startAndWait(double glide = 0.5, double confirm = 8, std::vector<std::string> osc = {}) {
    engine->start({.device = InputDevice{7, "Mic"},
                   .host = arena->host(),
                   .glideBpmPerSec = glide,
                   .confirmSec = confirm,
                   .oscTargets = std::move(osc)});
    ASSERT_TRUE(main->pumpUntil([&] { return engine->published().running; }));
  }
  // Enough silence for the first estimate (half the 12 s window) to be due.
  // A quiet part: a steady level (-50 dBFS) with nothing for the onsets, a signal all the same.
  void feedSilence(double seconds) {
    source->deliver(std::vector<float>(static_cast<std::size_t>(rateHz * seconds), 0.0032f));
  }
  // Moves time on and waits for the tick's publication (four observed writes).
  bool advanceAndWaitPublication(double sec) {
    const std::size_t before = seen.size();
    clock->advance(sec);
    return main->pumpUntil([&] { return seen.size() >= before + 4; });
  }

  std::shared_ptr<FakeMainThread> main = std::make_shared<FakeMainThread>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::unique_ptr<ArenaDouble> arena;
  std::unique_ptr<Engine> engine;
  std::vector<PublishedState> seen;  // the published state after every observed write
};

TEST_F(EngineTest, StartPublishesConnectingThenArenaTempoThenListeningInOrder) {
  engine->start({.device = InputDevice{7, "Mic"}, .host = arena->host()});
  ASSERT_EQ(seen.size(), 2u);  // error cleared and the note set at once, on the caller's thread
  EXPECT_FALSE(seen[0].error);
  EXPECT_EQ(seen[1].note, "connecting to " + arena->host());
  EXPECT_TRUE(engine->isStarting());
  ASSERT_TRUE(main->pumpUntil([&] { return engine->published().running; }));

  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(seen[2].bpm, 120.0);
  EXPECT_FALSE(seen[2].running);
  EXPECT_TRUE(seen[3].running);
  EXPECT_EQ(seen[4].state, FollowState::hold);
  EXPECT_EQ(seen[5].note, "listening");
  EXPECT_EQ(engine->phase(), Engine::Phase::running);
  EXPECT_EQ(source->lastDevice, (InputDevice{7, "Mic"}));
  EXPECT_TRUE(arena->puts().empty());  // t0 is already in Arena: nothing to write

  // The first tick publication replaces the note with the follower's and adds Arena's health.
  ASSERT_TRUE(advanceAndWaitPublication(0.1));
  EXPECT_EQ(engine->published().note, "waiting for a beat");
  EXPECT_EQ(engine->published().bpm, 120.0);
  EXPECT_EQ(engine->published().outputs,
            (std::vector<OutputStatus>{{OutputKind::arena, "Arena", OutputState::ok, "answering"}}));
}

TEST_F(EngineTest, StartFailuresPublishOneMessageAndLeaveTheEngineIdle) {
  struct Case {
    std::string host;  // empty = the double
    CaptureStart::Status status;
    std::string detail;
    std::string expected;
    int capturesMade;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:1", CaptureStart::Status::ok, "",
       "Can't reach Arena at 127.0.0.1:1. In Arena: Preferences > Webserver, enable it (port 8080).", 0},
      {"not a host", CaptureStart::Status::ok, "", "Arena's host is not HOST or HOST:PORT: \"not a host\"", 0},
      {"127.0.0.1:8080\nx", CaptureStart::Status::ok, "",
       "Arena's host is not HOST or HOST:PORT: \"127.0.0.1:8080\\nx\"", 0},
      {"", CaptureStart::Status::noAudio, "", "That input has no audio.", 1},
      {"", CaptureStart::Status::failed, "Connection refused", "Audio input failed: Connection refused", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const int madeBefore = source->madeCount();
    source->result.status = c.status;
    source->result.detail = c.detail;
    seen.clear();
    engine->start({.host = c.host.empty() ? arena->host() : c.host});
    ASSERT_TRUE(main->pumpUntil([&] { return engine->published().error.has_value(); }));
    EXPECT_FALSE(seen.front().error);  // the previous case's message was cleared by start
    EXPECT_EQ(*engine->published().error, c.expected);
    EXPECT_FALSE(engine->published().running);
    EXPECT_EQ(engine->published().note, "Press Start");
    EXPECT_FALSE(engine->isStarting());
    EXPECT_EQ(source->madeCount() - madeBefore, c.capturesMade);
    EXPECT_EQ(source->aliveCount(), 0);
  }
  // Nothing was started, so there is nothing to resync with.
  engine->resync();
  EXPECT_EQ(arena->presses(), 0);
}

// An output that breaks where the test says.
class BreakingOutput final : public Output {
 public:
  explicit BreakingOutput(bool breakOffer) : breakOffer_(breakOffer) {}
  OutputKind kind() const override { return OutputKind::osc; }
  std::string name() const override { return "Breaking"; }
  void offer(const Offer&) override {
    if (breakOffer_) throw std::runtime_error("offer broke");
  }
  void resync(const ResyncPoint&) override { throw std::runtime_error("resync broke"); }
  void stop() override {}

 private:
  bool breakOffer_;
};

TEST_F(EngineTest, AStartATickOrAResyncThatBreaksIsShownNotSwallowed) {
  struct Case {
    std::string what;  // which part breaks
    std::string expected;
  };
  for (const Case& c :
       {Case{"start", "Can't start listening: Resource temporarily unavailable"},
        Case{"tick", "Listening stopped: offer broke"}, Case{"resync", "Breaking resync failed: resync broke"}}) {
    SCOPED_TRACE(c.what);
    auto factory = [&c](const StartRequest&, const std::shared_ptr<const Clock>&) {
      if (c.what == "start") throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      MadeOutputs made;
      made.outputs.push_back(std::make_shared<BreakingOutput>(c.what == "tick"));
      return made;
    };
    Engine broken(main, test::fakeFactory(source), clock, factory);
    broken.start({.host = ""});
    ASSERT_TRUE(main->pumpUntil([&] { return broken.published().running || broken.published().error; }));
    if (c.what == "resync") {
      broken.resync();
      ASSERT_TRUE(main->pumpUntil([&] { return broken.published().error.has_value(); }));
      EXPECT_TRUE(broken.published().running);  // the run goes on
    } else if (c.what == "tick") {
      ASSERT_TRUE(main->pumpUntil([&] { return !broken.published().running; }));
    }
    ASSERT_TRUE(broken.published().error);
    EXPECT_EQ(*broken.published().error, c.expected);
    if (c.what != "resync") {
      EXPECT_EQ(broken.phase(), Engine::Phase::idle);
    }
  }
}

TEST_F(EngineTest, SecondStartWhileStartingIsIgnored) {
  engine->start({.host = arena->host()});
  engine->start({.host = "127.0.0.1:1"});
  ASSERT_TRUE(main->pumpUntil([&] { return engine->published().running; }));
  EXPECT_FALSE(engine->published().error);
  EXPECT_EQ(source->madeCount(), 1);
  EXPECT_EQ(arena->requests().size(), 1u);
}

TEST_F(EngineTest, StopWhileStartingCancelsTheStart) {
  engine->start({.host = arena->host()});
  engine->stop();
  EXPECT_FALSE(engine->isStarting());
  EXPECT_EQ(engine->published().note, "Stopped. Arena left at 0.00 BPM");
  // The worker still hands its capture over; the main thread drops it.
  ASSERT_TRUE(main->pumpUntil([&] { return source->madeCount() == 1 && source->aliveCount() == 0; }));
  main->drain();
  EXPECT_FALSE(engine->published().running);
  EXPECT_EQ(engine->published().note, "Stopped. Arena left at 0.00 BPM");
}

TEST_F(EngineTest, StopPublishesNoteLevelRunningAndDropsALateTickPublication) {
  startAndWait();
  source->deliver(std::vector<float>(160, 0.5f));
  clock->advance(0.1);
  ASSERT_TRUE(main->waitForPosted());  // a tick publication is queued, not yet run
  seen.clear();
  engine->stop();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[0].running);
  EXPECT_EQ(seen[1].level, 0.0);
  EXPECT_EQ(seen[2].levelDbfs, floorDbfs);
  EXPECT_EQ(seen[3].note, "Stopped. Arena left at 120.00 BPM");
  EXPECT_EQ(source->aliveCount(), 0);

  main->drain();  // the late publication of the stopped run
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(engine->published().note, "Stopped. Arena left at 120.00 BPM");
  EXPECT_EQ(engine->published().level, 0.0);
  EXPECT_EQ(engine->published().state, FollowState::hold);
  EXPECT_EQ(engine->published().bpm, 120.0);
}

// The grid the run reports is what the window and the outputs read; a stopped run has none.
TEST_F(EngineTest, PublishesTheRunsBeatGridWhileRunningAndNoneAfterStop) {
  startAndWait();
  const std::array<GrooveSection, 1> groove{{{6, 120, true}}};  // 12 s at the follower's tempo
  const std::vector<float> audio = synthesizeGroove(groove, static_cast<int>(rateHz));
  // Half a second at a time: never a second without audio, which would restart the tracking.
  const auto half = static_cast<std::size_t>(rateHz / 2);
  for (std::size_t at = 0; at + half <= audio.size() && !engine->published().beat.valid; at += half) {
    source->deliver(std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(at),
                                       audio.begin() + static_cast<std::ptrdiff_t>(at + half)));
    ASSERT_TRUE(advanceAndWaitPublication(0.5));
  }
  ASSERT_TRUE(engine->published().beat.valid);
  EXPECT_NEAR(engine->published().beat.periodSec, 0.5, 0.005);
  engine->stop();
  EXPECT_FALSE(engine->published().beat.valid);
}

TEST_F(EngineTest, AStalledArenaHoldsNeitherThePublicationsNorStopAndShowsAsSilent) {
  startAndWait();
  feedSilence(7);
  arena->setFault(ArenaDouble::Fault::stall);
  ASSERT_TRUE(advanceAndWaitPublication(1.0));  // the estimate asks Arena for its tempo, which never answers
  ASSERT_TRUE(main->pumpUntil([&] { return arena->requests().size() >= 2; }));
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(advanceAndWaitPublication(0.1));
  ASSERT_EQ(engine->published().outputs.size(), 1u);
  EXPECT_EQ(engine->published().outputs[0].state, OutputState::silent);
  EXPECT_GE(engine->published().outputs[0].counters.silentSec, 1.0);

  // A stop that waited for the stalled exchange would take its 5 s timeout; the bound leaves a
  // loaded machine its scheduling.
  const auto t = std::chrono::steady_clock::now();
  engine->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t, 2s);
  EXPECT_TRUE(engine->published().outputs.empty());
  main->drain();
  EXPECT_EQ(seen.back().note, "Stopped. Arena left at 120.00 BPM");
}

TEST_F(EngineTest, HandChangeInArenaIsTakenOverOnlyBeyondPointThree) {
  struct Case {
    double start;
    double byHand;
    bool taken;
  };
  const std::vector<Case> cases = {
      {120.0, 121.0, true}, {120.0, 120.3, false}, {128.0, 128.3, false}, {128.0, 127.69, true}, {120.0, 119.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " -> " + std::to_string(c.byHand));
    arena->setTempo(c.start);
    startAndWait();
    feedSilence(7);
    arena->setTempo(c.byHand);
    // Shortly before the first estimate the tick asks for Arena's tempo; the estimate takes over
    // what was found.
    const std::size_t asked = arena->requests().size();
    ASSERT_TRUE(advanceAndWaitPublication(0.9));
    ASSERT_TRUE(main->pumpUntil([&] {
      const auto r = arena->requests();
      return r.size() > asked && r.back().status != 0;
    }));
    EXPECT_EQ(engine->published().bpm, c.start);
    feedSilence(0.2);  // audio keeps coming: the estimate is made
    ASSERT_TRUE(advanceAndWaitPublication(0.2));
    const double expected = c.taken ? c.byHand : c.start;
    // The answer seen above may still be on its way to the output's worker when the estimate
    // comes (exactly when is the run's own test); then the next estimate takes it.
    if (engine->published().bpm != expected) {
      ASSERT_TRUE(advanceAndWaitPublication(1.0));
    }
    EXPECT_EQ(engine->published().bpm, expected);
    EXPECT_EQ(engine->published().note.rfind("mellow part, keeping ", 0), 0u);
    // The follower carries on from the user's value: it never writes the old tempo back.
    ASSERT_TRUE(advanceAndWaitPublication(0.5));
    EXPECT_TRUE(arena->puts().empty());
    EXPECT_EQ(arena->tempo(), c.byHand);
    engine->stop();
  }
}

// A tempo set by hand in Arena is taken in every state of the follower, gliding included: the
// follower's tempo becomes Arena's with its history emptied, the music moves it again only after
// the confirm time, and nothing of the old tempo is written over the user's.
TEST_F(EngineTest, AHandChangeInArenaIsTakenInEveryStateOfTheFollower) {
  struct Case {
    FollowState state;
    double arenaBpm;
    double confirmSec;
    bool music;
  };
  const Case cases[] = {
      {FollowState::hold, 120, 3, false},
      {FollowState::candidate, 120, 30, true},
      {FollowState::glide, 120, 3, true},
      {FollowState::locked, 128, 3, true},
  };
  const std::array<GrooveSection, 1> at128{{{60, 128, true}}};
  const std::vector<float> groove = synthesizeGroove(at128, static_cast<int>(rateHz));
  const std::vector<float> silence(groove.size(), 0.0032f);  // a quiet part (-50 dBFS), not no signal
  const auto half = static_cast<std::size_t>(rateHz / 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.state)));
    arena->setTempo(c.arenaBpm);
    startAndWait(0.5, c.confirmSec);
    const std::vector<float>& audio = c.music ? groove : silence;
    std::size_t at = 0;
    double nowSec = 0;
    // Half a second of audio and time; false once the audio has run out or no publication came.
    auto play = [&] {
      if (at + half > audio.size()) return false;
      source->deliver(std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(at),
                                         audio.begin() + static_cast<std::ptrdiff_t>(at + half)));
      at += half;
      nowSec += 0.5;
      return advanceAndWaitPublication(0.5);
    };
    auto inState = [&] {
      const PublishedState& p = engine->published();
      // Estimates come once the window is half full.
      return nowSec >= 7 && p.state == c.state && (c.state != FollowState::glide || p.bpm > c.arenaBpm + 1);
    };
    while (!inState()) ASSERT_TRUE(play());
    // Nothing left to write at this time (so the hand change falls between writes, not between
    // the look and the write that follows it). A glide's newest step may wait for the writes'
    // interval: time moves on by that interval until Arena holds it.
    const auto caughtUp = [&] {
      const std::vector<DoubleRequest> r = arena->requests();
      const bool answered = std::all_of(r.begin(), r.end(), [](const DoubleRequest& q) { return q.status != 0; });
      return answered && std::abs(arena->tempo() - engine->published().bpm) < tempoWriteStepBpm;
    };
    for (int step = 0; !main->pumpUntil(caughtUp, std::chrono::milliseconds(500)); ++step) {
      ASSERT_LT(step, 20) << "Arena " << arena->tempo() << ", shown " << engine->published().bpm;
      ASSERT_TRUE(advanceAndWaitPublication(tempoWriteIntervalSec));
    }
    const std::size_t putsBefore = arena->puts().size();
    arena->setTempo(100);
    const double changedSec = nowSec;
    while (engine->published().bpm != 100) {
      ASSERT_TRUE(play());
      ASSERT_LT(nowSec - changedSec, 3) << engine->published().bpm;
    }
    const std::string note = engine->published().note;
    // Only the estimate since the change counts: "(0 of".
    const bool music = note.starts_with("maybe 128.") && note.find("? (0 of ") != std::string::npos;
    EXPECT_TRUE(note.ends_with("keeping 100.0") && (music || note == "mellow part, keeping 100.0")) << note;
    const double takenSec = nowSec;
    // The music confirms its tempo again before it moves the follower.
    while (nowSec - takenSec < c.confirmSec - 1 && at + half <= audio.size()) {
      ASSERT_TRUE(play());
      ASSERT_EQ(engine->published().bpm, 100);
    }
    EXPECT_EQ(arena->tempo(), 100);
    EXPECT_EQ(arena->puts().size(), putsBefore);
    if (c.music && c.confirmSec < 10) {
      while (engine->published().bpm < 101) {
        ASSERT_TRUE(play());
        ASSERT_LT(nowSec - takenSec, c.confirmSec + 6);
      }
      const std::vector<double> puts = arena->puts();
      ASSERT_GT(puts.size(), putsBefore);
      EXPECT_GT(puts[putsBefore], 100);
      EXPECT_LT(puts[putsBefore], 100.5);  // a glide from the user's tempo
    }
    engine->stop();
  }
}

TEST_F(EngineTest, MeterHoldsThePeakAndDecaysByPointEightyFive) {
  startAndWait();
  std::vector<float> loud(400, 0.1f);
  loud[123] = -0.5f;  // the peak is taken by magnitude
  // A non-publishing tick may take the block first; its peak is then dropped (the meter shows what publishing ticks
  // saw).
  bool sawPeak = false;
  for (int attempt = 0; attempt < 20 && !sawPeak; ++attempt) {
    source->deliver(loud);
    ASSERT_TRUE(advanceAndWaitPublication(0.1));
    sawPeak = engine->published().level == 0.5;
  }
  ASSERT_TRUE(sawPeak);
  double level = 0.5;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(advanceAndWaitPublication(0.1));
    level *= 0.85;
    EXPECT_DOUBLE_EQ(engine->published().level, level);
  }
}

TEST_F(EngineTest, CaptureFailureIsShownTheInputReopensAndTheErrorClearsWhenAudioFlows) {
  startAndWait();
  source->fail("Connection terminated");
  ASSERT_TRUE(advanceAndWaitPublication(0.1));
  ASSERT_TRUE(main->pumpUntil([&] { return engine->published().error.has_value(); }));
  EXPECT_EQ(*engine->published().error, "Audio input failed: Connection terminated");
  EXPECT_TRUE(engine->published().running);

  clock->advance(1.0);  // the first attempt is due a second after the failure
  ASSERT_TRUE(main->pumpUntil([&] { return source->madeCount() == 2 && source->aliveCount() == 1; }));
  EXPECT_EQ(source->lastDevice, (InputDevice{7, "Mic"}));
  ASSERT_TRUE(advanceAndWaitPublication(0.1));
  EXPECT_TRUE(engine->published().error.has_value());  // open again, but no audio yet
  EXPECT_EQ(engine->published().note, Tracker::noAudioNote);

  // Audio flows again (the tick may take the new capture over only after the first blocks).
  ASSERT_TRUE(main->pumpUntil([&] {
    source->deliver(std::vector<float>(160, 0.1f));
    clock->advance(0.02);
    return !engine->published().error.has_value();
  })) << engine->published().note;
  EXPECT_TRUE(engine->published().running);
  engine->stop();
  EXPECT_FALSE(engine->published().running);
  EXPECT_EQ(source->aliveCount(), 0);
}

TEST_F(EngineTest, StopDuringAnAttemptToReopenTheInputReturnsAtOnce) {
  startAndWait();
  // Far longer than the bound below, so that a stop that waits is told from a slow machine.
  source->answer({CaptureStart::Status::ok, CaptureFormat{rateHz, 1}, {}}, 6000ms);
  source->fail("Connection terminated");
  clock->advance(0.1);
  ASSERT_TRUE(main->pumpUntil([&] { return engine->published().error.has_value(); }));
  clock->advance(1.0);
  ASSERT_TRUE(main->pumpUntil([&] { return source->madeCount() == 2; }));
  const auto before = std::chrono::steady_clock::now();
  engine->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_FALSE(engine->published().running);
  EXPECT_TRUE(test::waitUntil([&] { return source->aliveCount() == 0; }, 15.0));
}

TEST_F(EngineTest, ResyncFiresOnTheLastRunsHostAfterStop) {
  engine->resync();  // before any start: nothing to fire
  startAndWait();
  engine->stop();
  engine->resync();
  ASSERT_TRUE(main->pumpUntil([&] { return arena->presses() == 1; }, 8s));
}

// Every control's command takes one path: the tempo commands reach the run and Arena while
// listening and nothing otherwise; start and stop drive the engine itself; each taken one is a notice.
TEST_F(EngineTest, CommandsReachTheRunAndArenaOnlyWhileListeningEachWithANotice) {
  const Command half{CommandKind::halfTime, 0, CommandSource::osc, "10.0.0.2:53000"};
  engine->command(half);
  engine->command({CommandKind::start, 0, CommandSource::osc});  // no request to repeat yet
  main->drain();
  EXPECT_EQ(engine->published().noticesTotal, 0u);
  EXPECT_FALSE(engine->isStarting());

  startAndWait();
  engine->command(half);
  ASSERT_TRUE(main->pumpUntil([&] {
    clock->advance(0.05);
    return engine->published().bpm == 60;
  }));
  ASSERT_TRUE(main->pumpUntil([&] {
    clock->advance(0.05);
    return arena->tempo() == 60;
  }));
  EXPECT_EQ(engine->published().notices.back(), "Half time: 60.00 BPM (OSC 10.0.0.2:53000)");

  engine->command({CommandKind::resync});
  EXPECT_EQ(engine->published().notices.back(), "Resync on the 1 (window)");
  ASSERT_TRUE(main->pumpUntil([&] { return arena->presses() == 1; }, 8s));

  engine->command({CommandKind::stop, 0, CommandSource::osc, "h:1"});
  EXPECT_FALSE(engine->published().running);
  EXPECT_EQ(engine->published().notices.back(), "Stop (OSC h:1)");
  const std::uint64_t told = engine->published().noticesTotal;
  engine->command({CommandKind::doubleTime});
  engine->command({CommandKind::stop});
  main->drain();
  EXPECT_EQ(engine->published().noticesTotal, told);

  engine->command({CommandKind::start, 0, CommandSource::web});  // the last request again
  EXPECT_EQ(engine->published().notices.back(), "Start (web page)");
  ASSERT_TRUE(main->pumpUntil([&] { return engine->published().running; }));
}

// The range switch reaches only a running run; the published range follows it.
TEST_F(EngineTest, TheRangeSwitchReachesTheRunAndThePublishedRangeFollows) {
  const Command toAuto{CommandKind::setRange, 0, CommandSource::web, "10.0.0.3", true};
  engine->command(toAuto);
  main->drain();
  EXPECT_EQ(engine->published().noticesTotal, 0u);

  startAndWait();
  EXPECT_FALSE(engine->published().rangeAuto);
  EXPECT_EQ(engine->published().rangeLoBpm, Follower::defaultLoBpm);
  engine->command(toAuto);
  ASSERT_TRUE(main->pumpUntil([&] {
    clock->advance(0.05);
    return engine->published().noticesTotal > 0;
  }));
  EXPECT_EQ(engine->published().notices, std::vector<std::string>{"Range: auto (web page 10.0.0.3)"});
  EXPECT_TRUE(engine->published().rangeAuto);
}

// Double and half from every control: exact steps that undo each other, one that would leave
// 20-500 BPM refused with one notice (never bent), and Arena given each tempo as it is.
TEST_F(EngineTest, DoubleAndHalfFromEveryControlAreExactAndOnePastTheRangeIsRefused) {
  arena->setTempo(128);
  startAndWait();
  const Command osc{CommandKind::doubleTime, 0, CommandSource::osc, "10.0.0.2:53000"};
  const Command web{CommandKind::halfTime, 0, CommandSource::web, "10.0.0.3"};
  const struct {
    Command command;
    double bpm;
    const char* notice;
  } steps[] = {
      {{CommandKind::doubleTime}, 256, "Double time: 256.00 BPM (window)"},
      {osc, 256, "Double time refused: 512.00 BPM is outside 20\u2013500 (OSC 10.0.0.2:53000)"},
      {web, 128, "Half time: 128.00 BPM (web page 10.0.0.3)"},
      {{CommandKind::halfTime}, 64, "Half time: 64.00 BPM (window)"},
      {osc, 128, "Double time: 128.00 BPM (OSC 10.0.0.2:53000)"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.notice);
    const std::uint64_t told = engine->published().noticesTotal;
    engine->command(step.command);
    ASSERT_TRUE(main->pumpUntil([&] {
      clock->advance(0.05);
      return engine->published().noticesTotal > told;
    }));
    EXPECT_EQ(engine->published().noticesTotal, told + 1);
    EXPECT_EQ(engine->published().notices.back(), step.notice);
    EXPECT_EQ(engine->published().bpm, step.bpm);
    ASSERT_TRUE(main->pumpUntil([&] {
      clock->advance(0.05);
      return arena->tempo() == step.bpm;
    }));
  }
  EXPECT_EQ(arena->puts(), (std::vector<double>{256, 128, 64, 128}));
}

// The published notices keep the latest few; the sink gets every one, in order, also when a burst
// of commands brings many in one publication.
TEST_F(EngineTest, TheNoticeSinkGetsEveryNoticeOfABurstInOrder) {
  std::vector<std::string> told;
  engine->setNoticeSink([&](const std::string& notice) { told.push_back(notice); });
  startAndWait();
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    engine->command({CommandKind::setTempo, 100.0 + i, CommandSource::osc, "h:1"});
    expected.push_back("Tempo set: " + std::to_string(100 + i) + ".00 BPM (OSC h:1)");
  }
  ASSERT_TRUE(main->pumpUntil([&] {
    clock->advance(0.05);
    return told.size() >= expected.size();
  }));
  EXPECT_EQ(told, expected);
  EXPECT_EQ(engine->published().noticesTotal, expected.size());
}

// The window gives the settings as they are now, before its first start and after any change.
TEST_F(EngineTest, AStartCommandStartsWithTheStartSourcesRequest) {
  int asked = 0;
  engine->setStartSource([&] {
    ++asked;
    return StartRequest{.device = InputDevice{7, "Mic"}, .host = arena->host(), .glideBpmPerSec = 1.5};
  });
  engine->command({CommandKind::start, 0, CommandSource::osc, "h:1"});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(engine->published().notices.back(), "Start (OSC h:1)");
  ASSERT_TRUE(main->pumpUntil([&] { return engine->published().running; }));
  engine->command({CommandKind::start, 0, CommandSource::osc, "h:1"});  // already listening: nothing
  EXPECT_EQ(asked, 1);
  engine->stop();
  engine->setStartSource({});
  engine->command({CommandKind::start, 0, CommandSource::osc, "h:1"});  // the last request again
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(main->pumpUntil([&] { return engine->published().running; }));
}

TEST_F(EngineTest, OscTargetsAddAnOutputThatSendsTheTempoAndTheResync) {
  test::OscReceiver receiver;
  startAndWait(0.5, 8, {"a b:1", receiver.target()});
  ASSERT_TRUE(advanceAndWaitPublication(0.1));
  EXPECT_EQ(engine->published().outputs,
            (std::vector<OutputStatus>{{OutputKind::osc, "OSC", OutputState::ok, "sending", {.reached = 1, .given = 1}},
                                       {OutputKind::arena, "Arena", OutputState::ok, "answering"}}));
  ASSERT_TRUE(receiver.waitFor("/ostinel/bpm", 1));
  ASSERT_TRUE(receiver.waitFor("/ostinel/state", 1));
  EXPECT_FLOAT_EQ(receiver.at("/ostinel/bpm")[0].f, 120.0f);
  EXPECT_EQ(receiver.at("/ostinel/state")[0].s, "HOLD");
  engine->resync();
  ASSERT_TRUE(receiver.waitFor("/ostinel/resync", 1));
  ASSERT_TRUE(main->pumpUntil([&] { return arena->presses() == 1; }, 8s));
}

// A flood of resyncs (OSC, page presses, the window) is one press per beat at Arena and at every
// output, with one notice.
TEST_F(EngineTest, AResyncFloodReachesArenaAndTheOutputsAtMostOncePerBeat) {
  test::OscReceiver receiver;
  startAndWait(0.5, 8, {receiver.target()});  // Arena at 120: a beat is 0.5 s
  const std::uint64_t told = engine->published().noticesTotal;
  for (int k = 0; k < 200; ++k) {
    engine->command({CommandKind::resync, 0, CommandSource::osc, "10.0.0.2:53000"});
    engine->command({CommandKind::resync, 0, CommandSource::web, "10.0.0.3"});
    engine->resync();
  }
  clock->advance(0.45);
  for (int k = 0; k < 50; ++k) engine->command({CommandKind::resync, 0, CommandSource::web, "10.0.0.3"});
  ASSERT_TRUE(receiver.waitFor("/ostinel/resync", 1));
  ASSERT_TRUE(main->pumpUntil([&] { return arena->presses() == 1; }, 8s));
  EXPECT_EQ(engine->published().noticesTotal, told + 1);
  EXPECT_EQ(engine->published().notices.back(), "Resync on the 1 (OSC 10.0.0.2:53000)");

  clock->advance(0.05);  // a beat after the first
  engine->command({CommandKind::resync, 0, CommandSource::web, "10.0.0.3"});
  ASSERT_TRUE(receiver.waitFor("/ostinel/resync", 2));
  ASSERT_TRUE(main->pumpUntil([&] { return arena->presses() == 2; }, 8s));
  EXPECT_EQ(engine->published().noticesTotal, told + 2);
  // Presses are served in order: one left of the flood would have come before the second.
  main->drain();
  EXPECT_EQ(receiver.at("/ostinel/resync").size(), 2u);
  EXPECT_EQ(arena->presses(), 2);
}

// An output that counts the resyncs it is given.
class CountingOutput final : public Output {
 public:
  explicit CountingOutput(OutputKind kind) : kind_(kind) {}
  OutputKind kind() const override { return kind_; }
  std::string name() const override { return kind_ == OutputKind::arena ? "Arena" : "OSC"; }
  void offer(const Offer&) override {}
  void resync(const ResyncPoint&) override { ++resyncs; }
  void stop() override {}
  std::atomic<int> resyncs{0};

 private:
  OutputKind kind_;
};

// Auto-resync fires Arena's resync once per lock onto a new tempo: not again when the follower
// locks back onto the tempo it held, and never on the other outputs.
TEST_F(EngineTest, AutoResyncFiresArenasResyncOncePerLockOntoANewTempo) {
  auto arenaLike = std::make_shared<CountingOutput>(OutputKind::arena);
  auto oscLike = std::make_shared<CountingOutput>(OutputKind::osc);
  engine = std::make_unique<Engine>(main, test::fakeFactory(source), clock,
                                    [&](const StartRequest&, const std::shared_ptr<const Clock>&) {
                                      MadeOutputs made;
                                      made.outputs = {oscLike, arenaLike};
                                      made.startBpm = 120;
                                      return made;
                                    });
  engine->setObserver([this] { seen.push_back(engine->published()); });
  engine->start({.device = InputDevice{7, "Mic"}, .glideBpmPerSec = 20, .confirmSec = 8, .autoResync = true});
  ASSERT_TRUE(main->pumpUntil([&] { return engine->published().running; }));

  // Plays `audio` half a second at a time until `until` holds; false if it never did.
  auto play = [&](const std::vector<float>& audio, auto until) {
    const auto half = static_cast<std::size_t>(rateHz / 2);
    for (std::size_t at = 0; at + half <= audio.size(); at += half) {
      source->deliver(std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(at),
                                         audio.begin() + static_cast<std::ptrdiff_t>(at + half)));
      if (!advanceAndWaitPublication(0.5)) return false;
      if (until()) return true;
    }
    return false;
  };
  auto locked = [&] { return engine->published().state == FollowState::locked; };
  auto notLocked = [&] { return engine->published().state != FollowState::locked; };
  auto resynced = [&](int n) { return main->pumpUntil([&] { return arenaLike->resyncs.load() >= n; }); };
  const std::array<GrooveSection, 1> at120{{{15, 120, true}}};
  const std::array<GrooveSection, 1> at126{{{40, 126, true}}};
  const std::vector<float> silence(static_cast<std::size_t>(rateHz * 20), 0.0f);

  ASSERT_TRUE(play(synthesizeGroove(at120, static_cast<int>(rateHz)), locked));
  ASSERT_TRUE(resynced(1));
  ASSERT_TRUE(play(silence, notLocked));
  ASSERT_TRUE(play(synthesizeGroove(at120, static_cast<int>(rateHz)), locked));  // the same tempo again
  ASSERT_TRUE(play(synthesizeGroove(at126, static_cast<int>(rateHz)),
                   [&] { return locked() && std::abs(engine->published().bpm - 126) < 0.3; }));
  ASSERT_TRUE(resynced(2));
  main->drain();
  EXPECT_EQ(arenaLike->resyncs.load(), 2);
  EXPECT_EQ(oscLike->resyncs.load(), 0);
}

TEST_F(EngineTest, DestroyingTheEngineWhileItsThreadsRunIsSafe) {
  arena->setDelay(0.3);
  engine->start({.host = arena->host()});
  engine.reset();  // the start worker is still waiting for Arena
  main->pumpUntil([&] { return source->madeCount() == 1 && source->aliveCount() == 0; }, 3s);
  main->drain();
  EXPECT_EQ(source->aliveCount(), 0);

  arena->setDelay(0);
  engine = std::make_unique<Engine>(main, test::fakeFactory(source), clock);
  engine->start({.host = arena->host()});
  ASSERT_TRUE(main->pumpUntil([&] { return engine->published().running; }));
  source->deliver(std::vector<float>(800, 0.2f));
  clock->advance(0.1);
  ASSERT_TRUE(main->waitForPosted());
  engine.reset();  // running: the tick thread and a queued publication outlive it
  main->drain();
  EXPECT_EQ(source->aliveCount(), 0);
}

}  // namespace
}  // namespace ostinel
