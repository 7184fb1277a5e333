// The headless loop's hand-over of work and its stop signals.

#include "app/headless_loop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace ostinel {
namespace {

using namespace std::chrono_literals;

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
