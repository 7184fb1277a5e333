// The MIDI clock on a private JACK server, as a receiver client hears it: tempo, Start on the 1,
// resync, a server that goes and comes back, and no client at all with MIDI off.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/outputs/make_outputs.h"
#include "engine/outputs/midi_clock_output.h"
#include "engine/outputs/midi_clock_schedule.h"
#include "engine/outputs/resync_point.h"
#include "tests/support/private_jack.h"
#include "tools/arena_double/arena_double.h"

namespace ostinel {
namespace {

using test::MidiReceiver;
using test::PrivateJack;
using namespace std::chrono_literals;

double steadyNow() { return SteadyClock().nowSec(); }

// A confident grid at `bpm` whose 1s fall on `oneSec` plus whole bars, as the tick offers it at `nowSec`.
Offer gridOffer(double nowSec, double bpm, double oneSec, bool usable = true) {
  const double period = 60 / bpm;
  const double beats = std::floor((nowSec - 0.05 - oneSec) / period);  // the latest beat, heard a little earlier
  const long place = ((static_cast<long>(beats) % 4) + 4) % 4;
  Offer offer{.bpm = bpm, .state = FollowState::locked};
  offer.beat = HeardGrid{.valid = true,
                         .lastBeatSec = heardAt(oneSec + beats * period),
                         .nextBeatSec = heardAt(oneSec + (beats + 1) * period),
                         .periodSec = period,
                         .confidence = 0.9,
                         .placeInBar = static_cast<int>(place) + 1,
                         .confident = usable};
  return offer;
}

// The run's tick: offers every 20 ms and reads the status, timing both calls.
class Ticker {
 public:
  Ticker(Output& output, std::function<Offer(double)> offerAt) : output_(output), offerAt_(std::move(offerAt)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const double now = steadyNow();
        Offer offer;
        {
          std::lock_guard lock(mutex_);
          offer = offerAt_(now);
        }
        const auto began = std::chrono::steady_clock::now();
        output_.offer(offer);
        const OutputStatus status = output_.status();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        worstSec_ = std::max(worstSec_.load(), took);
        {
          std::lock_guard lock(mutex_);
          status_ = status;
        }
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  ~Ticker() {
    stop_ = true;
    thread_.join();
  }
  void change(std::function<Offer(double)> offerAt) {
    std::lock_guard lock(mutex_);
    offerAt_ = std::move(offerAt);
  }
  OutputStatus status() const {
    std::lock_guard lock(mutex_);
    return status_;
  }
  double worstSec() const { return worstSec_; }

 private:
  Output& output_;
  mutable std::mutex mutex_;
  std::function<Offer(double)> offerAt_;
  OutputStatus status_;
  std::atomic<double> worstSec_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

constexpr std::uint8_t clockByte = 0xF8;
constexpr std::uint8_t startByte = 0xFA;
constexpr std::uint8_t stopByte = 0xFC;
constexpr std::uint8_t songPositionByte = 0xF2;

std::vector<std::int64_t> framesOf(const std::vector<MidiReceiver::Message>& messages, std::uint8_t status,
                                   std::int64_t from = 0, std::int64_t to = INT64_MAX) {
  std::vector<std::int64_t> frames;
  for (const auto& m : messages)
    if (!m.bytes.empty() && m.bytes[0] == status && m.frame >= from && m.frame < to) frames.push_back(m.frame);
  return frames;
}

// Frames from clock i-1 to clock i.
double gap(const std::vector<std::int64_t>& frames, std::size_t i) {
  return static_cast<double>(frames[i] - frames[i - 1]);
}

// The server's frames a second of steady_clock from the first to the last of `frames`, as a share of the nominal rate.
double serverRate(const MidiReceiver& receiver, const std::vector<std::int64_t>& frames) {
  const double a = static_cast<double>(frames.front());
  const double b = static_cast<double>(frames.back());
  return (b - a) / ((*receiver.steadySecOf(b) - *receiver.steadySecOf(a)) * PrivateJack::rateHz);
}

// The clock's spacing, about `nominal` frames a clock: it varies by at most a frame but where a bend
// holds the phase (the dummy server's time drifts against steady_clock on a loaded machine), and no
// clock is doubled or dropped. A cycle the server ran late (an xrun, without real-time scheduling) may
// lose the receiver a period of messages: then only the share within a frame is checked.
void expectSteady(const std::vector<std::int64_t>& clocks, double nominal, int xruns) {
  std::size_t within = 0;
  double shortest = 1e9;
  double longest = 0;
  for (std::size_t i = 1; i < clocks.size(); ++i) {
    if (std::abs(gap(clocks, i) - nominal) <= 1) ++within;
    shortest = std::min(shortest, gap(clocks, i));
    longest = std::max(longest, gap(clocks, i));
  }
  const double bound = MidiClockSchedule::maxBendRatio * nominal + 1;
  if (xruns == 0) {
    EXPECT_GE(shortest, nominal - bound);
    EXPECT_LE(longest, nominal + bound);
  }
  EXPECT_GE(static_cast<double>(within), 0.9 * static_cast<double>(clocks.size() - 1))
      << xruns << " xruns; " << shortest << " to " << longest << " frames, about " << nominal;
}

// Distance of `sec` from the nearest of `oneSec` plus whole `barSec`s, s.
double fromBarStart(double sec, double oneSec, double barSec) {
  return sec - (oneSec + std::round((sec - oneSec) / barSec) * barSec);
}

struct JackRig {
  PrivateJack jack;
  std::unique_ptr<MidiReceiver> receiver = std::make_unique<MidiReceiver>();
  MidiClockOutput output{{"receiver:in"}, std::make_shared<SteadyClock>()};
  double secPerFrame = 1 / PrivateJack::rateHz;

  bool ready() {
    return jack.ok() && receiver->ok() && waitUntil([&] { return output.connected(); }, 10s);
  }
  double secOf(std::int64_t frame) const { return receiver->steadySecOf(static_cast<double>(frame)).value_or(0); }
};

// How far the receiver's reading of a frame's time may lie from the output's, s.
constexpr double receiverClockSlackSec = 0.0005;

TEST(MidiClockLive, TwentyFourClocksABeatAt120ThenAfterAGlideTo128WithStartOnTheOne) {
  JackRig rig;
  ASSERT_TRUE(rig.ready());
  const double oneSec = steadyNow() + 1.3;
  Ticker ticker(rig.output, [&](double now) { return gridOffer(now, 120, oneSec); });
  std::this_thread::sleep_for(6s);
  const double glideFrom = steadyNow();
  ticker.change([&](double now) {
    Offer offer = gridOffer(now, 120 + 8 * std::min(1.0, (now - glideFrom) / 2), oneSec, false);
    offer.state = now - glideFrom < 2 ? FollowState::glide : FollowState::locked;
    return offer;
  });
  std::this_thread::sleep_for(8s);
  rig.output.stop();
  std::this_thread::sleep_for(500ms);
  const auto messages = rig.receiver->messages();

  // Start on the grid's 1, in frames, with the clock that begins its beat.
  const auto starts = framesOf(messages, startByte);
  ASSERT_EQ(starts.size(), 1u);
  const double startOff = fromBarStart(rig.secOf(starts[0]), oneSec, 2.0);
  // Placed before any bend. The receiver reads frames to time from its own samples of the server's
  // clock, which a busy machine lets differ from the output's by a tenth of a millisecond.
  EXPECT_LT(std::abs(startOff), receiverClockSlackSec) << startOff * 1e3 << " ms";
  // Four beats from the Start: 96 clocks, the first of each beat on the grid's beat.
  std::vector<std::int64_t> clocks120;
  const double startSec = rig.secOf(starts[0]);
  for (std::int64_t f : framesOf(messages, clockByte, starts[0]))
    if (rig.secOf(f) < startSec + 2 - 0.01) clocks120.push_back(f);
  ASSERT_EQ(clocks120.size(), 4u * 24);
  EXPECT_EQ(clocks120.front(), starts[0]);
  expectSteady(clocks120, 1000 * serverRate(*rig.receiver, clocks120), rig.receiver->xruns());
  for (std::size_t i = 0; i < clocks120.size(); i += 24) {
    const double off = fromBarStart(rig.secOf(clocks120[i]), oneSec, 0.5);
    EXPECT_LT(std::abs(off), 0.001) << i << ": " << off * 1e3 << " ms";
  }

  // At 128 after the glide (grid not usable): 937 or 938 frames a clock, 128 BPM over 8 beats.
  const auto stops = framesOf(messages, stopByte);
  ASSERT_EQ(stops.size(), 1u);
  std::vector<std::int64_t> at128;
  for (std::int64_t f : framesOf(messages, clockByte, 0, stops[0]))
    if (rig.secOf(f) > glideFrom + 2.5) at128.push_back(f);
  ASSERT_GT(at128.size(), 8u * 24);
  expectSteady(at128, 937.5 * serverRate(*rig.receiver, at128), rig.receiver->xruns());
  const double eightBeatsSec = rig.secOf(at128[8 * 24]) - rig.secOf(at128[0]);
  EXPECT_NEAR(8 * 60 / eightBeatsSec, 128, 0.02);
  EXPECT_TRUE(framesOf(messages, clockByte, stops[0] + 1).empty());  // nothing after the Stop
}

TEST(MidiClockLive, ResyncGivesStopSongPositionZeroAndStartOnTheChosenOne) {
  JackRig rig;
  ASSERT_TRUE(rig.ready());
  const double oneSec = steadyNow() + 1.1;
  Ticker ticker(rig.output, [&](double now) { return gridOffer(now, 120, oneSec); });
  ASSERT_TRUE(waitUntil([&] { return !framesOf(rig.receiver->messages(), startByte).empty(); }, 5s));
  // A press inside the bar: the grid's beat nearest it becomes the 1, not the bar's own.
  std::this_thread::sleep_for(1300ms);
  const double pressSec = steadyNow();
  const ResyncPoint at = resyncPointAt(heardAt(pressSec), gridOffer(pressSec, 120, oneSec).beat, FollowState::locked);
  ASSERT_TRUE(at.oneSec);
  const std::int64_t pressFrame = rig.receiver->nowFrame();
  rig.output.resync(at);
  std::this_thread::sleep_for(3s);
  const auto messages = rig.receiver->messages();

  const auto stops = framesOf(messages, stopByte, pressFrame);
  const auto positions = framesOf(messages, songPositionByte, pressFrame);
  const auto starts = framesOf(messages, startByte, pressFrame);
  ASSERT_EQ(stops.size(), 1u);
  ASSERT_EQ(positions.size(), 1u);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(stops[0], starts[0]);
  EXPECT_EQ(positions[0], starts[0]);
  // In that order, Song Position 0, then the clock that begins the bar.
  auto it = std::find_if(messages.begin(), messages.end(), [&](const auto& m) { return m.frame == starts[0]; });
  ASSERT_GE(messages.end() - it, 4);
  EXPECT_EQ(it[0].bytes, std::vector<std::uint8_t>{stopByte});
  EXPECT_EQ(it[1].bytes, (std::vector<std::uint8_t>{songPositionByte, 0, 0}));
  EXPECT_EQ(it[2].bytes, std::vector<std::uint8_t>{startByte});
  EXPECT_EQ(it[3].bytes, std::vector<std::uint8_t>{clockByte});
  EXPECT_EQ(it[3].frame, starts[0]);
  // The playing clock is not moved for the resync: its 1 is where the clock is, within the dead band.
  const double off = fromBarStart(rig.secOf(starts[0]), secondsOf(*at.oneSec), 2.0);
  EXPECT_LT(std::abs(off), MidiClockSchedule::deadbandSec + receiverClockSlackSec) << off * 1e3 << " ms";
  EXPECT_GT(rig.secOf(starts[0]), pressSec - 0.1);
  // The clock went on evenly through it all.
  const auto clocks = framesOf(messages, clockByte, framesOf(messages, startByte)[0]);
  expectSteady(clocks, 1000 * serverRate(*rig.receiver, clocks), rig.receiver->xruns());
}

TEST(MidiClockLive, APortOrServerThatGoesIsToldAndTheClockResumesWithoutStallingTheTick) {
  PrivateJack jack;
  ASSERT_TRUE(jack.ok());
  MidiClockOutput output({"receiver:in"}, std::make_shared<SteadyClock>());
  Ticker ticker(output, [](double now) { return gridOffer(now, 120, now, false); });
  ASSERT_TRUE(waitUntil([&] { return output.connected(); }, 10s));
  // The port to connect to is not there yet: said, and connected once it comes.
  ASSERT_TRUE(waitUntil([&] { return ticker.status().text != "connecting to JACK"; }, 3s));
  EXPECT_EQ(ticker.status().state, OutputState::waiting);
  EXPECT_EQ(ticker.status().text, "no JACK port: receiver:in");
  auto receiver = std::make_unique<MidiReceiver>();
  ASSERT_TRUE(receiver->ok());
  ASSERT_TRUE(waitUntil([&] { return receiver->messages().size() > 48; }, 5s));
  EXPECT_EQ(ticker.status().state, OutputState::ok);
  EXPECT_EQ(ticker.status().text, "connected to receiver:in");
  std::this_thread::sleep_for(4s);  // the first server's frames run well ahead of where the next one's begin

#if defined(__SANITIZE_THREAD__)
  // Closing a client whose server died, libjack cancels its own thread (pthread_cancel), which
  // ThreadSanitizer's interceptors do not survive: the close hangs or the process ends in terminate.
  GTEST_SKIP() << "the server going away is not run under ThreadSanitizer (libjack cancels its thread)";
#endif
  // The receiver goes first: libjack can't close one client of a process while another's open fails.
  receiver.reset();
  jack.kill();
  ASSERT_TRUE(waitUntil([&] { return ticker.status().state != OutputState::ok; }, 5s));
  EXPECT_EQ(ticker.status().text, "waiting for a JACK server");

  ASSERT_TRUE(jack.start());
  ASSERT_TRUE(waitUntil([&] { return output.connected(); }, MidiClockOutput::retryEvery + 10s));
  receiver = std::make_unique<MidiReceiver>();
  ASSERT_TRUE(receiver->ok());
  // At once: the new server counts its frames from nought again.
  ASSERT_TRUE(waitUntil([&] { return receiver->messages().size() > 48; }, 3s));
  EXPECT_EQ(ticker.status().state, OutputState::ok);
  const auto clocks = framesOf(receiver->messages(), clockByte);
  const std::vector<std::int64_t> resumed(clocks.begin() + 1, clocks.end());
  // Seconds after the new server came: its rate is not measured yet, the clock counts nominal frames.
  expectSteady(resumed, 1000, receiver->xruns());
  // The tick never waited for the server, whose start takes far longer; the bound leaves a loaded
  // machine its scheduling.
  EXPECT_LT(ticker.worstSec(), 0.1);
}

// A box that starts before its sound server: the clock says it waits for one, and connects when
// the server comes, without a restart.
TEST(MidiClockLive, WaitsForAServerThatComesLaterAndThenConnects) {
  PrivateJack jack;
  ASSERT_TRUE(jack.ok());
  jack.kill();  // its name stays the one the output looks for
  MidiClockOutput output({"receiver:in"}, std::make_shared<SteadyClock>());
  Ticker ticker(output, [](double now) { return gridOffer(now, 120, now, false); });
  ASSERT_TRUE(waitUntil([&] { return ticker.status().text == "waiting for a JACK server"; }, 5s));
  EXPECT_EQ(ticker.status().state, OutputState::waiting);

  ASSERT_TRUE(jack.start());
  ASSERT_TRUE(waitUntil([&] { return output.connected(); }, MidiClockOutput::retryEvery + 10s));
  auto receiver = std::make_unique<MidiReceiver>();
  ASSERT_TRUE(receiver->ok());
  ASSERT_TRUE(waitUntil([&] { return receiver->messages().size() > 48; }, 5s));
  EXPECT_EQ(ticker.status().state, OutputState::ok);
  EXPECT_EQ(ticker.status().text, "connected to receiver:in");
}

// A server that stood still (SIGSTOP, as a stalled driver does) and went on: no burst, the clock placed
// again on the grid (Stop, Song Position 0, Start on a 1), the tempo right within 2 s of the return.
// Shorter than `silentServerLimit` the client stays; longer, it is closed and made again on the server.
// Judged by the receiver's frames, and its times from the server's clock read in each cycle.
TEST(MidiClockLive, AServerThatStoodStillGetsNoBurstAndTheClockBackOnTheGridAtItsTempo) {
  JackRig rig;
  ASSERT_TRUE(rig.ready());
  const double oneSec = steadyNow() + 1.1;
  Ticker ticker(rig.output, [&](double now) { return gridOffer(now, 120, oneSec); });
  ASSERT_TRUE(waitUntil([&] { return !framesOf(rig.receiver->messages(), startByte).empty(); }, 5s));
  constexpr double spacing = 1000;
  for (const auto stood : {1500ms, 4500ms}) {
    SCOPED_TRACE(testing::Message() << "stood still " << stood.count() << " ms");
    std::this_thread::sleep_for(2s);
    rig.jack.pause();
    std::this_thread::sleep_for(100ms);
    const std::int64_t backAt = rig.receiver->lastPeriodFrame() + PrivateJack::periodFrames;
    std::this_thread::sleep_for(stood - 100ms);
    rig.jack.resume();
    std::this_thread::sleep_for(2s);
    const int xruns = rig.receiver->xruns();  // the return itself is one
    std::this_thread::sleep_for(4s);
    const auto messages = rig.receiver->messages();
    const std::int64_t until = rig.receiver->lastPeriodFrame();

    auto clocks = framesOf(messages, clockByte, backAt, until);
    std::sort(clocks.begin(), clocks.end());
    ASSERT_GT(clocks.size(), 4u * 24 * 2);
    // Never more clocks in a period than the tempo fills it with: two of 1000 frames in 1024. In the
    // two periods the server came back in, the receiver at times is told a period's messages in the
    // next one: there, what the two hold together (three at most, and one the receiver moved).
    const std::int64_t settledFrom = backAt + 2 * PrivateJack::periodFrames;
    EXPECT_LE(std::count_if(clocks.begin(), clocks.end(), [&](std::int64_t f) { return f < settledFrom; }), 4);
    for (std::size_t i = 0, j = 0; i < clocks.size(); i = j) {
      while (j < clocks.size() && clocks[j] / PrivateJack::periodFrames == clocks[i] / PrivateJack::periodFrames) ++j;
      if (clocks[i] >= settledFrom) {
        ASSERT_LE(j - i, 2u) << "at frame " << clocks[i] << ", back at " << backAt;
      }
    }
    // Placed again: Stop and Song Position 0, then one Start on a 1 of the grid. A client made again
    // says Stop again: its last one may have been lost with the client closed. On a loaded machine the
    // server's first cycles back can come late enough to be a gap of their own, placed again once more.
    const auto stops = framesOf(messages, stopByte, backAt, until);
    const auto starts = framesOf(messages, startByte, backAt, until);
    ASSERT_GE(stops.size(), 1u);
    EXPECT_LE(stops.size(), 3u);
    EXPECT_EQ(framesOf(messages, songPositionByte, backAt, until), stops);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_LT(stops.back(), starts[0]);
    // No spacing below half a clock's (the most the clock shrinks by to reach the grid before its Start),
    // but in the two periods the server came back in: the receiver is told the first of them a period
    // late at times, so that its messages seem to come after the next one's.
    std::vector<std::int64_t> placed;
    for (std::int64_t f : clocks)
      if (f >= settledFrom) placed.push_back(f);
    for (std::size_t i = 1; i < placed.size(); ++i) ASSERT_GE(gap(placed, i), spacing / 2 - 1) << i;
    const double startOff = fromBarStart(rig.receiver->cycleSteadySecOf(starts[0]).value_or(0), oneSec, 2.0);
    EXPECT_LT(std::abs(startOff), 0.003) << startOff * 1e3 << " ms";
    // From 2 s after the return every spacing is the tempo's, but for bends.
    std::vector<std::int64_t> settled;
    for (std::int64_t f : clocks)
      if (f >= backAt + static_cast<std::int64_t>(2 * PrivateJack::rateHz)) settled.push_back(f);
    ASSERT_GT(settled.size(), 24u * 6);
    expectSteady(settled, spacing, rig.receiver->xruns() - xruns);
    EXPECT_NEAR(static_cast<double>(settled[4 * 24] - settled[0]), 4 * 24 * spacing, 4 * 24 * spacing * 0.002);
  }
}

TEST(MidiClockLive, WithMidiOffNoJackClientIsMade) {
  PrivateJack jack;
  ASSERT_TRUE(jack.ok());
  ArenaDouble arena;
  ASSERT_TRUE(arena.ok());
  StartRequest request{.host = arena.host()};
  {
    const MadeOutputs made = makeOutputs(request, std::make_shared<SteadyClock>());
    ASSERT_FALSE(made.error);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(jack.ports("^ostinel").empty());
  }
  request.midi = true;
  const MadeOutputs made = makeOutputs(request, std::make_shared<SteadyClock>());
  ASSERT_FALSE(made.error);
  EXPECT_TRUE(waitUntil([&] { return jack.ports("^ostinel").size() == 1; }, 10s));
}

// The headless mode ends right after the run stops: the output's end still sends its Stop.
TEST(MidiClockLive, AStopFollowedAtOnceByTheOutputsEndStillSendsStop) {
  PrivateJack jack;
  ASSERT_TRUE(jack.ok());
  MidiReceiver receiver;
  ASSERT_TRUE(receiver.ok());
  auto output =
      std::make_unique<MidiClockOutput>(std::vector<std::string>{"receiver:in"}, std::make_shared<SteadyClock>());
  ASSERT_TRUE(waitUntil([&] { return output->connected(); }, 10s));
  output->offer(gridOffer(steadyNow(), 120, steadyNow()));
  ASSERT_TRUE(waitUntil([&] { return !framesOf(receiver.messages(), clockByte).empty(); }, 5s));
  output->stop();
  output.reset();
  EXPECT_TRUE(waitUntil([&] { return framesOf(receiver.messages(), stopByte).size() == 1; }, 1s));
}

}  // namespace
}  // namespace ostinel
