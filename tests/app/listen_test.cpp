// The headless mode's parts that need neither a sound server nor Arena: the log's rhythm, the
// choice of input, the header's fields, and the loop's hand-over of work and signals.

#include "app/listen.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "app/headless_loop.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;

PublishedState values(FollowState state, double bpm, std::string note) {
  PublishedState v;
  v.running = true;
  v.state = state;
  v.bpm = bpm;
  v.note = std::move(note);
  return v;
}

TEST(ListenLog, WritesEveryThreeSecondsAndAtEachChangeOfStateWithTheNewValues) {
  ListenLog log(100.0, FollowState::hold);
  const auto hold = values(FollowState::hold, 120, "waiting for a beat");
  EXPECT_FALSE(log.update(100.5, hold));
  EXPECT_FALSE(log.update(102.99, hold));
  EXPECT_EQ(log.update(103.0, hold), "   3.0s  HOLD       120.00  waiting for a beat");
  EXPECT_FALSE(log.update(103.1, hold));
  // A change of state is written at once, with the note that came with it.
  EXPECT_EQ(log.update(104.25, values(FollowState::candidate, 120, "maybe 128.0? (0 of 8 s), keeping 120.0")),
            "   4.2s  LISTENING  120.00  maybe 128.0? (0 of 8 s), keeping 120.0");
  // The 3-second rhythm stays on its own grid, and a late wake-up does not add lines.
  EXPECT_EQ(log.update(106.02, values(FollowState::candidate, 120, "x")), "   6.0s  LISTENING  120.00  x");
  EXPECT_EQ(log.nextDueSec(), 109.0);
  EXPECT_EQ(log.update(115.5, values(FollowState::candidate, 120, "x")), "  15.5s  LISTENING  120.00  x");
  EXPECT_EQ(log.nextDueSec(), 118.0);
  EXPECT_EQ(log.update(115.6, values(FollowState::glide, 120.5, "new tempo 128.0, gliding")),
            "  15.6s  GLIDING    120.50  new tempo 128.0, gliding");
  EXPECT_FALSE(log.update(115.7, values(FollowState::glide, 121.0, "new tempo 128.0, gliding")));
}

InputInfo input(std::uint32_t id, std::string name, bool isDefault = false) {
  InputInfo i;
  i.device = InputDevice{id, std::move(name)};
  i.rateHz = 48000;
  i.channels = 2;
  i.isDefault = isDefault;
  return i;
}

TEST(ListenDevice, NameFirstThenIndexFromTheCommandLineAndAStoredNameThatIsGoneFallsBack) {
  const std::vector<InputInfo> inputs = {input(4, "Mic"), input(7, "4", true), input(9, "Mic")};
  struct Case {
    std::string device;
    bool fromCommandLine;
    std::optional<InputDevice> want;
    bool error;
    bool warning;
  };
  const std::vector<Case> cases = {
      {"", true, std::nullopt, false, false},
      {"Mic", true, InputDevice{4, "Mic"}, false, false},   // the first of that name
      {"Mic", false, InputDevice{4, "Mic"}, false, false},
      {"4", true, InputDevice{7, "4"}, false, false},       // a name wins over an index
      {"9", true, InputDevice{9, "Mic"}, false, false},
      {"9", false, std::nullopt, false, true},              // stored settings hold names only
      {"mic", true, std::nullopt, true, false},             // exact names only
      {"09", true, std::nullopt, true, false},
      {"Gone", false, std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    ListenConfig config;
    config.settings.deviceName = c.device;
    config.deviceFromCommandLine = c.fromCommandLine;
    const DeviceChoice got = chooseListenDevice(config, inputs);
    EXPECT_EQ(got.device, c.want) << c.device;
    EXPECT_EQ(got.error.has_value(), c.error) << c.device;
    EXPECT_EQ(got.warning.has_value(), c.warning) << c.device;
  }
  ListenConfig unknown;
  unknown.settings.deviceName = "Gone";
  unknown.deviceFromCommandLine = true;
  EXPECT_EQ(chooseListenDevice(unknown, inputs).error,
            "no input is named or numbered \"Gone\". The inputs are:\n4  Mic\n7  4  [default]\n9  Mic");
  EXPECT_TRUE(chooseListenDevice(unknown, std::nullopt).error);
}

TEST(ListenHeader, QuotesValuesThatAParserWouldOtherwiseSplit) {
  EXPECT_EQ(fieldsLine({{"input", "Monitor of \"Main\" = A\\B"}, {"rate", "48000"}, {"arena", ""}}),
            R"(input="Monitor of \"Main\" = A\\B" rate=48000 arena="")");
}

TEST(HeadlessLoop, RunsPostedWorkOnItsThreadAndReportsStopSignalsInsteadOfDying) {
  const auto loop = HeadlessLoop::create();
  ASSERT_TRUE(loop);
  const auto loopThread = std::this_thread::get_id();
  std::thread::id ranOn;
  std::thread poster([&] { loop->post([&] { ranOn = std::this_thread::get_id(); }); });
  poster.join();
  EXPECT_EQ(loop->runOnce(std::chrono::steady_clock::now() + 5s), 0);
  EXPECT_EQ(ranOn, loopThread);

  // Nothing posted: the deadline ends the wait.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(loop->runOnce(before + 50ms), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);

  ::kill(::getpid(), SIGTERM);
  EXPECT_EQ(loop->runOnce(std::chrono::steady_clock::now() + 5s), SIGTERM);

  // A thread started later inherits the blocked signals and can wait for the next one.
  int seen = -1;
  std::thread waiter([&] { seen = loop->waitForSignal(std::chrono::steady_clock::now() + 5s); });
  ::kill(::getpid(), SIGINT);
  waiter.join();
  EXPECT_EQ(seen, SIGINT);
  std::thread cancelled([&] { seen = loop->waitForSignal(std::chrono::steady_clock::now() + 5s); });
  loop->cancel();
  cancelled.join();
  EXPECT_EQ(seen, 0);
}

}  // namespace
}  // namespace ostinel
