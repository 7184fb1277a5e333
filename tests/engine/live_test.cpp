// The engine against a real sound server (a private PulseAudio daemon, or a private PipeWire
// session with its PulseAudio server, each with a null sink) and the Arena double. Audio is played
// into the sink while the engine captures its monitor; these tests take real time.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/input/input_device.h"
#include "tests/support/fake_main_thread.h"
#include "tests/support/private_pipewire.h"
#include "tests/support/private_pulse.h"
#include "tools/arena_double/arena_double.h"
#include "tools/demo_track/groove.h"
#include "tracking/tracker.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;
using test::FakeMainThread;
using test::PrivatePipeWire;
using test::PrivatePulse;
using test::SinkPlayer;

constexpr double rateHz = 48000;

// A drum groove at `bpm` (kick, snare, hats), looped.
class Groove {
 public:
  explicit Groove(double bpm) : samples_(synthesizeGroove(std::vector<GrooveSection>{{16, bpm, true}}, 48000)) {}
  float at(std::size_t i) const { return samples_[i % samples_.size()]; }

 private:
  std::vector<float> samples_;
};

// A 0.5 ms click every 5 ms: dense enough that every tick's chunk holds one, as the meter
// keeps only the peak of the publishing tick.
float click(std::size_t i) { return (i % 240) < 24 ? 0.8f : 0.0f; }

std::optional<InputDevice> monitorOfTestSink() {
  for (const InputDevice& d : inputDevices()) {
    if (d.name == "Monitor of OstinelSink") return d;
  }
  return std::nullopt;
}

// The runs on PulseAudio alone: its daemon can be killed and started again during a run.
class LiveEngine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pulse->ok()) << pulse->problem(); }

  std::unique_ptr<PrivatePulse> pulse = std::make_unique<PrivatePulse>(2);
  std::shared_ptr<FakeMainThread> main = std::make_shared<FakeMainThread>();
};

// The sound servers the engine captures through.
enum class SoundServer { pulseAudio, pipeWire };

// A private server of either kind, with the null sink "ci" to play into.
class PrivateSoundServer {
 public:
  explicit PrivateSoundServer(SoundServer kind) {
    if (kind == SoundServer::pulseAudio)
      pulse_ = std::make_unique<PrivatePulse>(2);
    else
      pipeWire_ = std::make_unique<PrivatePipeWire>();
  }
  bool ok() const { return pulse_ ? pulse_->ok() : pipeWire_->ok(); }
  const std::string& problem() const { return pulse_ ? pulse_->problem() : pipeWire_->problem(); }

 private:
  std::unique_ptr<PrivatePulse> pulse_;
  std::unique_ptr<PrivatePipeWire> pipeWire_;
};

// The runs that behave alike on every sound server.
class LiveCapture : public ::testing::TestWithParam<SoundServer> {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()) << server.problem(); }

  PrivateSoundServer server{GetParam()};
  std::shared_ptr<FakeMainThread> main = std::make_shared<FakeMainThread>();
};

INSTANTIATE_TEST_SUITE_P(Servers, LiveCapture, ::testing::Values(SoundServer::pulseAudio, SoundServer::pipeWire),
                         [](const ::testing::TestParamInfo<SoundServer>& server) {
                           return server.param == SoundServer::pulseAudio ? "PulseAudio" : "PipeWire";
                         });

TEST_F(LiveEngine, ListsTheNullSinksMonitorWithItsDescription) {
  const std::vector<InputDevice> devices = inputDevices();
  const auto monitor = std::find_if(devices.begin(), devices.end(),
                                    [](const InputDevice& d) { return d.name == "Monitor of OstinelSink"; });
  ASSERT_NE(monitor, devices.end());
  EXPECT_EQ(std::count(devices.begin(), devices.end(), *monitor), 1);
}

TEST_P(LiveCapture, GrooveAt128GlidesArenaFrom120AtTheSetRateThenFollowsAHandChange) {
  auto groove = std::make_shared<Groove>(128);
  SinkPlayer player(2, rateHz, [groove](std::size_t i, float* out) { out[0] = out[1] = groove->at(i); });
  ASSERT_TRUE(player.ok());
  ArenaDouble::Options options;
  options.tempo = 120;
  ArenaDouble arena(options);
  ASSERT_TRUE(arena.ok());
  const auto device = monitorOfTestSink();
  ASSERT_TRUE(device);

  constexpr double glide = 4.0;
  Engine engine(main);
  engine.start({.device = device, .host = arena.host(), .glideBpmPerSec = glide, .confirmSec = 1.0});
  ASSERT_TRUE(main->pumpUntil([&] { return engine.published().running; }));
  ASSERT_TRUE(main->pumpUntil(
      [&] {
        // The glide is over once the follower holds its target (the estimate may be a few
        // hundredths off 128 after the trip through the sound server).
        const auto puts = arena.puts();
        return !puts.empty() && std::abs(puts.back() - 128.0) < 0.3 &&
               engine.published().state == FollowState::locked && std::abs(puts.back() - engine.published().bpm) < 0.02;
      },
      30s))
      << "last note: " << engine.published().note;
  EXPECT_FALSE(engine.published().error) << *engine.published().error;
  const std::size_t glideWrites = arena.puts().size();

  // A tempo set by hand in Arena, 1 BPM away, is taken over at the next estimate.
  const double byHand = std::round(arena.tempo()) + 1.0;
  arena.setTempo(byHand);
  const auto handAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(main->pumpUntil([&] { return engine.published().bpm == byHand; }, 3s));
  EXPECT_LT(std::chrono::steady_clock::now() - handAt, 1500ms);
  engine.stop();

  std::vector<std::pair<double, double>> writes;  // (time, value)
  for (const DoubleRequest& r : arena.requests()) {
    if (r.method == "PUT") writes.emplace_back(r.atSec, 0.0);
  }
  std::vector<double> values = arena.puts();
  ASSERT_EQ(writes.size(), values.size());
  writes.resize(glideWrites);
  values.resize(glideWrites);
  for (std::size_t i = 0; i < values.size(); ++i) writes[i].second = values[i];
  EXPECT_GT(values.front(), 120.0);
  // The climb ends at the first write near 128; after it the estimate may still settle by a few
  // hundredths either way, which is no longer the glide.
  constexpr double arrivedBpm = 0.3;
  const auto arrived = std::find_if(writes.begin(), writes.end(),
                                    [&](const auto& w) { return std::abs(w.second - 128.0) < arrivedBpm; });
  ASSERT_NE(arrived, writes.end());
  const std::size_t climbWrites = static_cast<std::size_t>(arrived - writes.begin()) + 1;
  ASSERT_GE(climbWrites, 10u);  // 8 BPM at 4 BPM/s, one write per 0.1 s at most
  for (std::size_t i = 1; i < writes.size(); ++i) {
    const double dt = writes[i].first - writes[i - 1].first;
    const double dv = writes[i].second - writes[i - 1].second;
    // Times are taken where the double reads each request, so they carry a little network jitter.
    EXPECT_GE(dt, 0.09) << "write " << i;  // throttled to one per 0.1 s
    if (i < climbWrites) {
      EXPECT_GE(dv, 0.0) << "write " << i;                  // no way back while climbing
      EXPECT_LE(dv, glide * (dt + 0.05)) << "write " << i;  // never faster than the glide
    } else {
      EXPECT_LT(std::abs(writes[i].second - 128.0), arrivedBpm) << "write " << i;  // no overshoot
    }
  }
  // Over the climb the tempo moves at the set rate.
  const auto& last = writes[climbWrites - 1];
  const double slope = (last.second - writes.front().second) / (last.first - writes.front().first);
  EXPECT_GT(slope, 0.75 * glide);
  EXPECT_LT(slope, 1.05 * glide);
}

TEST_F(LiveEngine, StereoInputFeedsOnlyItsFirstChannelFromTheDefaultSource) {
  std::atomic<bool> clicksLeft{false};
  SinkPlayer player(2, rateHz, [&](std::size_t i, float* out) {
    out[0] = clicksLeft.load() ? click(i) : 0.0f;
    out[1] = click(i);
  });
  ASSERT_TRUE(player.ok());
  ArenaDouble arena;
  ASSERT_TRUE(arena.ok());

  Engine engine(main);
  engine.start({.host = arena.host()});  // the default source: the sink's monitor
  ASSERT_TRUE(main->pumpUntil([&] { return engine.published().running; }));
  double loudest = 0;
  main->pumpUntil(
      [&] {
        loudest = std::max(loudest, engine.published().level);
        return false;
      },
      1200ms);
  EXPECT_EQ(loudest, 0.0);  // clicks on the right channel only: nothing reaches the meter

  clicksLeft = true;
  EXPECT_TRUE(main->pumpUntil([&] { return engine.published().level > 0.5; }, 3s));
  engine.stop();
}

// The sound server restarts during a run: nothing is sent from the audio that stopped, a tempo set
// by hand meanwhile is kept, and the run finds its input again (under a new index) and follows.
TEST_F(LiveEngine, ServerRestartKeepsTheHandSetTempoThenTheRunFollowsAgain) {
  auto groove = std::make_shared<Groove>(128);
  const auto play = [groove] {
    return std::make_unique<SinkPlayer>(2, rateHz,
                                        [groove](std::size_t i, float* out) { out[0] = out[1] = groove->at(i); });
  };
  auto player = play();
  ASSERT_TRUE(player->ok());
  ArenaDouble::Options options;
  options.tempo = 124;
  ArenaDouble arena(options);
  ASSERT_TRUE(arena.ok());
  const auto device = monitorOfTestSink();
  ASSERT_TRUE(device);
  Engine engine(main);
  engine.start({.device = device, .host = arena.host(), .glideBpmPerSec = 4.0, .confirmSec = 1.0});
  ASSERT_TRUE(main->pumpUntil([&] { return engine.published().running; }));
  const auto following = [&] {
    const auto puts = arena.puts();
    return !puts.empty() && std::abs(puts.back() - 128.0) < 0.3 && engine.published().state == FollowState::locked;
  };
  ASSERT_TRUE(main->pumpUntil(following, 30s)) << engine.published().note;

  pulse->kill();
  player.reset();
  ASSERT_TRUE(main->pumpUntil([&] { return engine.published().error.has_value(); }, 3s));
  EXPECT_EQ(engine.published().error->rfind("Audio input failed: ", 0), 0u) << *engine.published().error;
  EXPECT_TRUE(main->pumpUntil([&] { return engine.published().level < 0.05; }, 5s));

  const std::size_t writesBefore = arena.puts().size();
  arena.setTempo(120);
  ASSERT_TRUE(main->pumpUntil([&] { return engine.published().bpm == 120.0; }, 3s));
  main->pumpUntil([] { return false; }, 2s);  // the outage goes on
  EXPECT_EQ(engine.published().note, Tracker::noAudioNote);
  EXPECT_TRUE(engine.published().running);
  const std::vector<double> outage = arena.puts();
  for (std::size_t i = writesBefore; i < outage.size(); ++i) EXPECT_NEAR(outage[i], 120.0, 0.01) << "write " << i;

  ASSERT_TRUE(pulse->restart()) << pulse->problem();
  player = play();
  ASSERT_TRUE(player->ok());
  ASSERT_TRUE(main->pumpUntil([&] { return !engine.published().error.has_value(); }, 10s));
  ASSERT_TRUE(main->pumpUntil(following, 30s)) << engine.published().note;
  engine.stop();
  EXPECT_FALSE(engine.published().running);
}

}  // namespace
}  // namespace ostinel
