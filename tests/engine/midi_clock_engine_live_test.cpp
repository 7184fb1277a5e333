// The MIDI clock through the whole engine: material with known beats played through a private
// PulseAudio server, the clock heard by a receiver on a private JACK server; Start and each beat's
// first clock against the beats' true heard times.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/input/input_device.h"
#include "tests/support/fake_main_thread.h"
#include "tests/support/heard_beats.h"
#include "tests/support/private_jack.h"
#include "tests/support/private_pulse.h"
#include "tools/arena_double/arena_double.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;
using test::HeardBeat;

constexpr double materialBpm = 124;
constexpr double toleranceSec = 0.015;  // as the other outputs' live beat checks

double steadyNowSec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes its own copy, so sorting leaves the caller's order alone. An even count gives the upper of
// the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Distance of `sec` from the nearest true beat, s.
double fromTrueBeat(const std::vector<HeardBeat>& beats, double sec) {
  // Signed: positive is late, negative early. With beats at 10.000 and 10.484, a time of 10.470 is
  // first 0.470 off, then -0.014, which is returned. Without beats the 1e9 stays and fails the
  // tolerance.
  double best = 1e9;
  for (const HeardBeat& b : beats)
    if (std::abs(sec - b.heardSec) < std::abs(best)) best = sec - b.heardSec;
  return best;
}

TEST(MidiClockEngineLive, StartAndEachBeatsFirstClockFallOnTheTrueBeats) {
  test::PrivatePulse pulse{2};
  ASSERT_TRUE(pulse.ok()) << pulse.problem();
  test::BeatPlayer player{renderMaterial(test::straightLiveRecipe(materialBpm, 96))};
  ASSERT_TRUE(player.ok());
  // Arena starts at the material's own tempo, so the run has no long glide to make first.
  ArenaDouble arena{ArenaDouble::Options{.tempo = materialBpm}};
  ASSERT_TRUE(arena.ok());
  test::PrivateJack jack;
  ASSERT_TRUE(jack.ok());
  test::MidiReceiver receiver;
  ASSERT_TRUE(receiver.ok());
  std::optional<InputDevice> monitor;
  for (const InputDevice& d : inputDevices())
    if (d.name == "Monitor of OstinelSink") monitor = d;
  ASSERT_TRUE(monitor);

  auto main = std::make_shared<test::FakeMainThread>();
  Engine engine(main);
  engine.start({.device = monitor, .host = arena.host(), .midi = true, .midiPorts = {"receiver:in"}});
  ASSERT_TRUE(main->pumpUntil([&] { return engine.published().running; }, 10s));
  ASSERT_TRUE(main->pumpUntil(
      [&] { return engine.published().state == FollowState::locked && engine.published().beat.confident; }, 60s))
      << "last note: " << engine.published().note;
  // Ten seconds at 124 BPM hold about 20 beats, above the 16 required below; the 30 s is only a
  // ceiling.
  const double until = steadyNowSec() + 10;
  main->pumpUntil([&] { return steadyNowSec() >= until; }, 30s);
  engine.stop();
  main->pumpUntil([&] { return !engine.published().running; }, 10s);
  // Leaves the Stop time to reach the receiver before its messages are read.
  std::this_thread::sleep_for(500ms);

  const std::vector<HeardBeat> truth = player.trueBeats();
  std::vector<std::int64_t> clocks;
  std::optional<std::int64_t> start;
  bool stopped = false;
  // Only the first Start counts, and clocks before it are dropped, so index 0 is the first clock
  // from the Start on.
  for (const auto& m : receiver.messages()) {
    if (m.bytes[0] == 0xFA && !start) start = m.frame;
    if (m.bytes[0] == 0xFC) stopped = true;
    if (start && m.bytes[0] == 0xF8) clocks.push_back(m.frame);
  }
  ASSERT_TRUE(start);
  EXPECT_TRUE(stopped);
  const double startOff = fromTrueBeat(truth, *receiver.steadySecOf(static_cast<double>(*start)));
  std::vector<double> offs;
  // MIDI clock has 24 clocks a beat, so indices 0, 24, 48 begin beats. One lost clock would shift
  // each later pick by about 20 ms (60 / 124 / 24 s), more than the tolerance.
  for (std::size_t i = 0; i < clocks.size(); i += 24)
    offs.push_back(fromTrueBeat(truth, *receiver.steadySecOf(static_cast<double>(clocks[i]))));
  // Signed offsets can hide a spread: -20, 1 and 20 ms have a median of 1, but their sizes have a
  // median of 20.
  std::vector<double> sizes;
  for (double o : offs) sizes.push_back(std::abs(o));
  std::printf(
      "MIDI: Start %.2f ms from a true beat; each beat's first clock minus the true beat: median %.2f ms, "
      "median size %.2f ms, %zu beats\n",
      startOff * 1e3, median(offs) * 1e3, median(sizes) * 1e3, offs.size());
  ASSERT_GE(offs.size(), 16u);
  EXPECT_LT(std::abs(startOff), toleranceSec);
  EXPECT_LT(median(sizes), toleranceSec);
}

}  // namespace
}  // namespace ostinel
