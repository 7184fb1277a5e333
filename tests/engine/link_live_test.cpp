// Link's beats on the music's, live: the engine captures the private sound server's monitor while
// material with known beats plays into its sink, and a second Link peer reads the session's phase
// at each true beat. The program runs itself in a network namespace with loopback alone (or skips).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "engine/engine.h"
#include "engine/input/input_device.h"
#include "engine/outputs/link_output.h"
#include "engine/outputs/link_phase.h"
#include "tests/support/fake_main_thread.h"
#include "tests/support/heard_beats.h"
#include "tests/support/private_network.h"
#include "tests/support/private_pulse.h"
#include "tools/link_peer/link_peer.h"
#include "tracking/tracker.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;

constexpr double musicBpm = 120;
constexpr double beatSec = 60 / musicBpm;
constexpr double toleranceSec = 0.015;  // the peer's beat against the true one (median)
constexpr double jumpBeats = 0.01;      // a step of the peer's timeline this large is a jump (5 ms)
constexpr double settleSec = 10;        // after the grid is confident: an initial force and the nudges done

double steadyNowSec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The steady clock and the peer's Link clock (CLOCK_MONOTONIC_RAW) read together.
struct ClockMap {
  explicit ClockMap(const LinkPeer& peer) {
    const double before = steadyNowSec();
    link = peer.now();
    steadySec = (before + steadyNowSec()) / 2;
  }
  std::chrono::microseconds toLink(double sec) const {
    return link + std::chrono::microseconds(std::llround((sec - steadySec) * 1e6));
  }
  double steadySec;
  std::chrono::microseconds link;
};

// What the peer showed at one true beat.
struct PeerAtBeat {
  double heardSec;
  int place;
  double errorSec;       // the peer's nearest beat minus the true beat
  double barErrorBeats;  // the peer's phase in the bar minus the true place's
  bool onBeat;           // the engine's grid was confident then
};

class LinkLive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::privateNetworkSkipReason().empty()) GTEST_SKIP() << test::privateNetworkSkipReason();
    ASSERT_TRUE(onlyLoopbackNetwork());
    pulse = std::make_unique<test::PrivatePulse>(2);
    ASSERT_TRUE(pulse->ok()) << pulse->problem();
    for (const InputDevice& d : inputDevices())
      if (d.name == "Monitor of OstinelSink") monitor = d;
    ASSERT_TRUE(monitor);
  }
  void TearDown() override {
    engine.reset();
    main->drain();
  }

  // Pumps the main thread for `sec`, reading the peer at each true beat just heard and watching its
  // timeline for jumps.
  void watch(double sec) {
    const double until = steadyNowSec() + sec;
    main->pumpUntil(
        [&] {
          const ClockMap now(*peer);
          const PublishedState& p = engine->published();
          const bool onBeat = beatUsable(p.beat, p.state);
          const double phase = peer->phaseAt(now.link, LinkOutput::quantum);
          // The timeline's step since the last look, against where its tempo would have taken it.
          if (lastLook) {
            const double expected = lastLook->phase + (now.steadySec - lastLook->sec) * peer->tempo() / 60;
            const double step = phaseErrorBeats(phase - expected, 0, LinkOutput::quantum);
            if (std::abs(step) > jumpBeats) jumps.push_back({now.steadySec, step, lastLook->gridErrorBeats});
          }
          double gridError = 1;  // unknown: large
          if (onBeat && p.beat.periodSec > 0) {
            const double gridPhase =
                (p.beat.placeInBar - 1) + (now.steadySec - secondsOf(p.beat.lastBeatSec)) / p.beat.periodSec;
            gridError = phaseErrorBeats(phase - gridPhase, 0, LinkOutput::quantum);
          }
          lastLook = Look{now.steadySec, phase, gridError};
          const std::vector<test::HeardBeat> truth = player->trueBeats();
          for (; beatsRead < truth.size() && truth[beatsRead].heardSec < now.steadySec - 0.005; ++beatsRead) {
            const test::HeardBeat& b = truth[beatsRead];
            const double at = peer->phaseAt(now.toLink(b.heardSec), LinkOutput::quantum);
            beats.push_back({b.heardSec, b.place, -phaseErrorBeats(at, 0, 1) * 60 / peer->tempo(),
                             phaseErrorBeats(at - (b.place - 1), 0, LinkOutput::quantum), onBeat});
            if (onBeat && !confidentSec) confidentSec = b.heardSec;
          }
          return steadyNowSec() >= until;
        },
        std::chrono::milliseconds(static_cast<long>(sec * 1000) + 1000));
  }

  struct Look {
    double sec, phase, gridErrorBeats;
  };
  struct Jump {
    double sec, beats, gridErrorBefore;
  };

  std::unique_ptr<test::PrivatePulse> pulse;
  std::optional<InputDevice> monitor;
  std::shared_ptr<test::FakeMainThread> main = std::make_shared<test::FakeMainThread>();
  std::unique_ptr<test::BeatPlayer> player;
  std::unique_ptr<LinkPeer> peer;
  std::unique_ptr<Engine> engine;
  std::optional<Look> lastLook;
  std::size_t beatsRead = 0;  // true beats already read at the peer
  std::vector<PeerAtBeat> beats;
  std::vector<Jump> jumps;
  std::optional<double> confidentSec;
};

TEST_F(LinkLive, ThePeersBeatsFallOnTheMusicsAndAResyncPutsItsBarOnTheOne) {
  player = std::make_unique<test::BeatPlayer>(renderMaterial(test::straightLiveRecipe(musicBpm, 48)));
  ASSERT_TRUE(player->ok());
  peer = std::make_unique<LinkPeer>(musicBpm);
  peer->enable(true);
  engine = std::make_unique<Engine>(main);
  engine->start({.device = monitor, .host = "", .confirmSec = 1.0, .link = true});
  ASSERT_TRUE(main->pumpUntil([&] { return engine->published().running || engine->published().error; }, 10s));
  ASSERT_FALSE(engine->published().error) << *engine->published().error;

  // The grid found, then its first seconds for the initial corrections.
  for (int i = 0; i < 40 && !confidentSec; ++i) watch(1);
  ASSERT_TRUE(confidentSec) << "no confident grid within 40 s; note: " << engine->published().note;
  watch(std::max(0.0, *confidentSec + settleSec - steadyNowSec()));
  const double measureFromSec = steadyNowSec();
  watch(16);

  std::vector<double> errors;
  for (const PeerAtBeat& b : beats)
    if (b.heardSec >= measureFromSec && b.onBeat) errors.push_back(std::abs(b.errorSec));
  ASSERT_GE(errors.size(), 20u);
  std::printf("peer minus true beat once settled: median %.1f ms over %zu beats\n", median(errors) * 1e3,
              errors.size());
  EXPECT_LT(median(errors), toleranceSec);
  // The timeline moved only when the session was far from the grid (a force), never to fix a small error.
  for (const Jump& j : jumps) {
    EXPECT_GT(std::abs(j.gridErrorBefore), LinkPhase::forceErrorBeats)
        << "jump of " << j.beats << " beats at " << j.sec - measureFromSec << " s with error " << j.gridErrorBefore;
  }

  // A resync pressed 100 ms after a 1: the peer's bar line lands on that 1 and stays on the 1s.
  // (The player knows a beat's time once it is written, a few tens of milliseconds ahead.)
  std::optional<test::HeardBeat> one;
  for (int i = 0; i < 200 && !one; ++i) {
    watch(0.02);
    for (const test::HeardBeat& b : player->trueBeats())
      if (b.place == 1 && b.heardSec > steadyNowSec() - 0.05) one = b;
  }
  ASSERT_TRUE(one);
  watch(one->heardSec + 0.1 - steadyNowSec());
  engine->resync();
  const double pressedSec = steadyNowSec();
  watch(1);
  const double atOne = peer->phaseAt(ClockMap(*peer).toLink(one->heardSec), LinkOutput::quantum);
  EXPECT_LT(std::abs(phaseErrorBeats(atOne, 0, LinkOutput::quantum)) * beatSec, toleranceSec)
      << "the peer's phase at the chosen 1: " << atOne << " (pressed " << (pressedSec - one->heardSec) * 1e3
      << " ms after it)";
  jumps.clear();
  watch(10);
  std::vector<double> barErrors;
  for (const PeerAtBeat& b : beats)
    if (b.heardSec > pressedSec + 1) barErrors.push_back(std::abs(b.barErrorBeats) * beatSec);
  ASSERT_GE(barErrors.size(), 10u);
  std::printf("after the resync: bar place error median %.1f ms over %zu beats\n", median(barErrors) * 1e3,
              barErrors.size());
  EXPECT_LT(median(barErrors), toleranceSec);
  EXPECT_TRUE(jumps.empty()) << jumps.size() << " jumps after the resync, the first " << jumps.front().beats
                             << " beats";
}

}  // namespace
}  // namespace ostinel

int main(int argc, char** argv) {
  ostinel::test::enterPrivateNetwork(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
