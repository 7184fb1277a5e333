// The beat on the outputs, live: material with known beats played through a private PulseAudio
// server into the engine; OSC beats at a loopback receiver and Arena's resync at the double, each
// against the beats' true heard times.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/input/input_device.h"
#include "tests/support/fake_main_thread.h"
#include "tests/support/heard_beats.h"
#include "tests/support/osc_receiver.h"
#include "tests/support/private_pulse.h"
#include "tools/arena_double/arena_double.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;
using test::HeardBeat;
using test::OscReceived;

constexpr double materialBpm = 124;
// Once the grid is confident, its phase settles over a few beats before it is measured.
constexpr double settleSec = 2.0;
constexpr double measureSec = 8.0;
constexpr double toleranceSec = 0.015;

double steadyNowSec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The true beat nearest `sec`, by index.
std::size_t nearestBeat(const std::vector<HeardBeat>& beats, double sec) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < beats.size(); ++i)
    if (std::abs(beats[i].heardSec - sec) < std::abs(beats[best].heardSec - sec)) best = i;
  return best;
}

class LiveBeatOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse.ok()) << pulse.problem();
    ASSERT_TRUE(player.ok());
    ASSERT_TRUE(arena.ok());
    for (const InputDevice& d : inputDevices())
      if (d.name == "Monitor of OstinelSink") monitor = d;
    ASSERT_TRUE(monitor);
  }

  // Starts `engine` on the monitor with Arena and `osc`, and waits until the beats may go out.
  void startOnBeat(Engine& engine, const test::OscReceiver& osc, double oscOffsetMs) {
    engine.start({.device = monitor, .host = arena.host(), .oscTargets = {osc.target()}, .oscOffsetMs = oscOffsetMs});
    ASSERT_TRUE(main->pumpUntil([&] { return engine.published().running; }, 10s));
    ASSERT_TRUE(main->pumpUntil(
        [&] { return engine.published().state == FollowState::locked && engine.published().beat.confident; }, 60s))
        << "last note: " << engine.published().note;
    pumpFor(settleSec);
  }
  void pumpFor(double sec) {
    const double until = steadyNowSec() + sec;
    main->pumpUntil([&] { return steadyNowSec() >= until; }, 120s);
  }

  test::PrivatePulse pulse{2};
  test::BeatPlayer player{renderMaterial(test::straightLiveRecipe(materialBpm, 96))};
  ArenaDouble arena{ArenaDouble::Options{.tempo = materialBpm}};
  std::shared_ptr<test::FakeMainThread> main = std::make_shared<test::FakeMainThread>();
  std::optional<InputDevice> monitor;
};

TEST_F(LiveBeatOutputs, OscBeatsArriveOnTheTrueBeatsLessTheOffset) {
  for (const double offsetMs : {0.0, 100.0}) {
    SCOPED_TRACE(offsetMs);
    test::OscReceiver receiver;
    Engine engine(main);
    startOnBeat(engine, receiver, offsetMs);
    const double fromSec = steadyNowSec();
    pumpFor(measureSec);
    engine.stop();

    const std::vector<HeardBeat> truth = player.trueBeats();
    std::vector<double> errors;
    for (const OscReceived& m : receiver.at("/ostinel/beat")) {
      if (m.atSec < fromSec) continue;
      ASSERT_EQ(m.ints.size(), 2u);
      const double heardSec = m.atSec + offsetMs / 1000;
      errors.push_back(heardSec - truth[nearestBeat(truth, heardSec)].heardSec);
    }
    // 16 beats at 124 BPM; a few may be lost to a wake the loaded machine made late.
    ASSERT_GE(errors.size(), 12u);
    std::vector<double> sizes;
    for (const double e : errors) sizes.push_back(std::abs(e));
    std::printf(
        "OSC offset %.0f ms: arrival less the offset minus the true beat, median %.2f ms, median size %.2f ms, "
        "%zu beats\n",
        offsetMs, median(errors) * 1e3, median(sizes) * 1e3, errors.size());
    EXPECT_LT(median(sizes), toleranceSec);
  }
}

// A press 100 ms after a beat makes that beat the 1: Arena's trigger reaches the double on the
// same place a bar later, and the OSC bars count from it.
TEST_F(LiveBeatOutputs, ResyncOnTheOneReachesArenaOnTheNextBarsOneAndRestartsTheOscBars) {
  test::OscReceiver receiver;
  Engine engine(main);
  startOnBeat(engine, receiver, 0);

  std::vector<HeardBeat> truth = player.trueBeats();
  pumpFor(truth[nearestBeat(truth, steadyNowSec() + 0.4)].heardSec + 0.1 - steadyNowSec());
  // The press as made (a loaded machine may wake late): the true beat nearest it is the 1.
  const double pressSec = steadyNowSec();
  engine.resync();
  ASSERT_TRUE(main->pumpUntil([&] { return arena.presses() == 1; }, 10s));
  pumpFor(2 * 4 * 60 / materialBpm);
  engine.stop();

  truth = player.trueBeats();
  const std::size_t one = nearestBeat(truth, pressSec);
  std::printf("press %.0f ms after the true beat chosen\n", (pressSec - truth[one].heardSec) * 1e3);
  ASSERT_GT(truth.size(), one + 8);
  const double errorSec = arena.pressTimes()[0] - truth[one + 4].heardSec;
  std::printf("Arena resync: arrival minus the true 1 a bar later %.2f ms\n", errorSec * 1e3);
  EXPECT_LT(std::abs(errorSec), toleranceSec);

  std::size_t counted = 0;
  for (const OscReceived& m : receiver.at("/ostinel/beat")) {
    if (m.atSec < pressSec + 0.2) continue;
    const std::size_t i = nearestBeat(truth, m.atSec) - one;
    EXPECT_EQ(m.ints, (std::vector<int>{static_cast<int>(i % 4 + 1), static_cast<int>(i / 4 + 1)})) << i;
    ++counted;
  }
  EXPECT_GE(counted, 6u);
}

}  // namespace
}  // namespace ostinel
