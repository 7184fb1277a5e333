// The input reopened after a failure: its schedule driven by hand, with a fake capture.

#include "engine/input/input_keeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "tests/arena/test_support.h"
#include "tests/support/engine_fakes.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;
using test::FakeSource;

const CaptureStart opened{CaptureStart::Status::ok, CaptureFormat{8000, 1}, {}};
const CaptureStart refused{CaptureStart::Status::failed, {}, "Connection refused"};
const CaptureStart openedAtOtherRate{CaptureStart::Status::ok, CaptureFormat{44100, 2}, {}};

class InputKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(keeper->open().status, CaptureStart::Status::ok); }

  // Polls at `nowSec` until the attempt in flight has ended; the time of the next one, if any.
  std::optional<double> finishAttempt(double nowSec) {
    for (int i = 0; i < 400; ++i) {
      keeper->poll(nowSec, false);
      if (!keeper->attempting()) return keeper->nextAttemptSec();
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "the attempt did not end";
    return std::nullopt;
  }

  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::unique_ptr<InputKeeper> keeper = std::make_unique<InputKeeper>(test::fakeFactory(source), InputDevice{7, "Mic"},
                                                                      std::make_shared<CaptureBuffer>());
};

TEST(ReopenDelay, EverySecondFirstThenBackingOffToFive) {
  std::vector<double> delays;
  for (int attempt = 0; attempt < 11; ++attempt) delays.push_back(reopenDelaySec(attempt));
  EXPECT_EQ(delays, (std::vector<double>{1, 1, 1, 1, 1, 2, 3, 4, 5, 5, 5}));
}

TEST_F(InputKeeperTest, ReopensTheSameInputOnScheduleAndClearsTheFailureWhenAudioFlows) {
  keeper->poll(9.5, true);
  EXPECT_FALSE(keeper->failure());
  source->answer(refused);
  source->fail("Connection terminated");
  keeper->poll(10.0, false);
  ASSERT_TRUE(keeper->failure());
  EXPECT_EQ(*keeper->failure(), "Audio input failed: Connection terminated");
  ASSERT_EQ(keeper->nextAttemptSec(), 11.0);
  keeper->poll(10.98, false);
  EXPECT_EQ(source->madeCount(), 1);  // not before its time

  // Refused eight times, then a source at another rate (the analysis cannot follow it): refused too.
  std::vector<double> gaps;
  double at = 11.0;
  for (int attempt = 1; attempt <= 9; ++attempt) {
    if (attempt == 9) source->answer(openedAtOtherRate);
    keeper->poll(at, false);
    EXPECT_FALSE(keeper->nextAttemptSec());  // running
    const std::optional<double> next = finishAttempt(at);
    ASSERT_TRUE(next) << attempt;
    gaps.push_back(*next - at);
    at = *next;
  }
  EXPECT_EQ(gaps, (std::vector<double>{1, 1, 1, 1, 2, 3, 4, 5, 5}));
  EXPECT_EQ(source->madeCount(), 10);
  EXPECT_EQ(source->aliveCount(), 0);
  EXPECT_EQ(*keeper->failure(), "Audio input failed: Connection terminated");  // the first message stays

  // The server is back: the same device is asked for, and the failure clears once audio comes.
  source->answer(opened);
  keeper->poll(at, false);
  EXPECT_FALSE(finishAttempt(at));
  EXPECT_EQ(source->aliveCount(), 1);
  EXPECT_EQ(source->lastDevice, (InputDevice{7, "Mic"}));
  keeper->poll(at + 0.5, false);
  EXPECT_TRUE(keeper->failure());
  keeper->poll(at + 1, true);
  EXPECT_FALSE(keeper->failure());

  // A second failure starts the schedule again from one second.
  source->fail("Connection terminated");
  keeper->poll(at + 2, false);
  EXPECT_EQ(keeper->nextAttemptSec(), at + 3);
}

TEST_F(InputKeeperTest, GoingAwayNeverWaitsForAnAttemptInFlight) {
  source->answer(opened, 6000ms);  // far longer than the bound below: waiting is told from a slow machine
  source->fail("Connection terminated");
  keeper->poll(5.0, false);
  keeper->poll(6.0, false);  // the attempt starts and blocks in the server's answer
  ASSERT_TRUE(test::waitUntil([&] { return source->madeCount() == 2; }));
  const auto before = std::chrono::steady_clock::now();
  keeper.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  // The attempt ends on its own and closes what it opened.
  EXPECT_TRUE(test::waitUntil([&] { return source->aliveCount() == 0 && source.use_count() == 1; }, 15.0));
}

}  // namespace
}  // namespace ostinel
