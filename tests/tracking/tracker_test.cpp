#include "tracking/tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "analysis/onsets.h"
#include "tests/support/signals.h"

namespace ostinel {
namespace {

constexpr double rateHz = 44100;
constexpr std::size_t blockSamples = 2048;

// Clicks: the same short decaying noise burst every `period` samples.
std::vector<float> clicks(std::size_t count, double periodSamples) {
  const std::vector<float> burst = test::noise(400, 12345);
  std::vector<float> out(count, 0.0f);
  for (double at = 0; at < static_cast<double>(count); at += periodSamples) {
    const auto start = static_cast<std::size_t>(at);
    for (std::size_t i = 0; i < burst.size() && start + i < count; ++i) {
      out[start + i] = 0.8f * burst[i] * std::exp(-static_cast<float>(i) / 80.0f);
    }
  }
  return out;
}

std::unique_ptr<Tracker> makeTracker(double rate = rateHz, double start = 120) {
  auto t = Tracker::create(rate, Follower(start, 96, 0.5, 8));
  EXPECT_TRUE(t);
  return t;
}

// Feeds `audio` in blocks of 2048 with the offline clock (samples consumed / rate);
// returns the 1-based numbers of the steps that estimated.
std::vector<int> runBlocks(Tracker& t, const std::vector<float>& audio, double rate) {
  std::vector<int> estimated;
  std::size_t consumed = 0;
  int stepNo = 0;
  while (consumed + blockSamples <= audio.size()) {
    std::span<const float> block(audio.data() + consumed, blockSamples);
    consumed += blockSamples;
    ++stepNo;
    t.step(block, static_cast<double>(consumed) / rate, [&](Follower&, double) { estimated.push_back(stepNo); });
  }
  return estimated;
}

TEST(TrackerTest, WindowLengthIsTwelveSecondsOfEnvelope) {
  const struct {
    double rate;
    std::size_t maxEnv;
  } table[] = {{44100, 2067}, {48000, 2250}, {96000, 2250}, {22050, 1033}};
  for (const auto& row : table) {
    auto t = makeTracker(row.rate);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->maxEnv(), row.maxEnv) << row.rate;
  }
}

TEST(TrackerTest, FirstEstimateAtStep130ThenEvery22Steps) {
  auto t = makeTracker();
  const std::vector<int> steps = runBlocks(*t, clicks(300 * blockSamples, 22050), rateHz);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), 130);
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i] - steps[i - 1], 22) << i;
  EXPECT_EQ(steps.size(), 8u);  // 130, 152, ..., 284
  EXPECT_DOUBLE_EQ(t->lastEst(), 284.0 * blockSamples / rateHz);
  EXPECT_DOUBLE_EQ(t->lastTick(), 300.0 * blockSamples / rateHz);
}

TEST(TrackerTest, FullWindowKeepsTheNewestValues) {
  auto t = makeTracker();
  auto reference = Onsets::create(rateHz);
  ASSERT_TRUE(reference);
  const std::vector<float> audio = clicks(400 * blockSamples, 17000);
  std::vector<float> all;
  double now = 0;
  for (std::size_t at = 0; at < audio.size(); at += 3000) {
    const std::size_t len = std::min<std::size_t>(3000, audio.size() - at);
    std::span<const float> block(audio.data() + at, len);
    const std::vector<float> v = reference->push(block);
    all.insert(all.end(), v.begin(), v.end());
    now += static_cast<double>(len) / rateHz;
    t->step(block, now);
    ASSERT_EQ(t->envelope().size(), std::min(all.size(), t->maxEnv()));
  }
  ASSERT_GT(all.size(), t->maxEnv());
  EXPECT_TRUE(
      std::equal(t->envelope().begin(), t->envelope().end(), all.end() - static_cast<std::ptrdiff_t>(t->maxEnv())));
}

TEST(TrackerTest, FlatEnvelopeKeepsTheHeldTempo) {
  auto t = makeTracker(rateHz, 128);
  const std::vector<int> steps = runBlocks(*t, std::vector<float>(200 * blockSamples, 0.0f), rateHz);
  EXPECT_EQ(steps.size(), 4u);
  EXPECT_EQ(t->follower().note, "mellow part, keeping 128.0");
  EXPECT_EQ(t->follower().state, FollowState::hold);
  EXPECT_EQ(t->follower().current, 128);
}

// Steps without samples still glide and still take a hand change when an estimate is due, but
// never estimate again over the envelope the last estimate saw; audio after the gap starts afresh.
TEST(TrackerTest, NoEstimateOverAnEnvelopeThatHasNotGrown) {
  auto t = makeTracker();
  const std::vector<float> audio = clicks(300 * blockSamples, 22050);
  runBlocks(*t, std::vector<float>(audio.begin(), audio.begin() + 130 * blockSamples), rateHz);  // estimate at the last
  const double last = t->lastEst();
  const double tick = t->lastTick();
  const std::string noteBefore = t->follower().note;
  const std::vector<HistoryEntry> historyBefore = t->follower().history;
  t->follower().target = 125;

  int calls = 0;
  const auto handChange = [&](Follower& f, double) {
    ++calls;
    f.current = f.target = 123;
  };
  // Not yet a second since the last estimate, nor without audio: glide only.
  t->step({}, last + 0.9, handChange);
  EXPECT_EQ(calls, 0);
  EXPECT_NEAR(t->follower().current, 120 + 0.5 * (last + 0.9 - tick), 1e-9);  // towards 125
  EXPECT_EQ(t->follower().note, noteBefore);
  EXPECT_FALSE(t->starved());

  // Due, but nothing new: the hand change is taken, no estimate is observed.
  t->step({}, last + 1.5, handChange);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(t->lastEst(), last + 1.5);
  EXPECT_EQ(t->follower().current, 123);
  EXPECT_EQ(t->follower().history, historyBefore);
  EXPECT_TRUE(t->starved());
  EXPECT_EQ(t->follower().note, Tracker::noAudioNote);
  t->step({}, last + 2.6, handChange);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(t->follower().history, historyBefore);

  // Audio again: the old envelope is gone, and estimates wait for half a window of new audio.
  t->step(std::span(audio).subspan(130 * blockSamples, blockSamples), last + 2.7, handChange);
  EXPECT_FALSE(t->starved());
  EXPECT_EQ(t->envelope().size(), blockSamples / 256);
  EXPECT_EQ(t->follower().note, Follower::waitingNote);
  double now = last + 2.7;
  for (std::size_t b = 131; b < 131 + 128; ++b) {
    now += static_cast<double>(blockSamples) / rateHz;
    t->step(std::span(audio).subspan(b * blockSamples, blockSamples), now, handChange);
  }
  EXPECT_EQ(calls, 2);
  t->step(std::span(audio).subspan(259 * blockSamples, blockSamples), now + 0.05, handChange);
  EXPECT_EQ(calls, 3);
  EXPECT_NE(t->follower().note, Follower::waitingNote);
}

TEST(TrackerTest, NoEstimateBeforeTheWindowIsHalfFull) {
  auto t = makeTracker();
  int calls = 0;
  t->step(std::vector<float>(129 * blockSamples, 0.0f), 100.0, [&](Follower&, double) { ++calls; });
  EXPECT_EQ(calls, 0);  // 1032 of the 1033 values needed
  t->step(std::vector<float>(256, 0.0f), 100.5, [&](Follower&, double) { ++calls; });
  EXPECT_EQ(calls, 1);
}

// The live engine's hand-change check runs first and its overwrite is what observe sees.
TEST(TrackerTest, BeforeHookRunsOnceAheadOfTheEstimate) {
  auto t = makeTracker();
  int calls = 0;
  const auto handChange = [&](Follower& f, double now) {
    ++calls;
    EXPECT_EQ(t->lastEst(), now);             // set before the hook
    EXPECT_EQ(f.note, "waiting for a beat");  // observe has not run yet
    f.current = 131;
    f.target = 131;
    f.history.clear();
  };
  t->detect(std::vector<float>(130 * blockSamples, 0.0f));
  t->advance(6.5, handChange);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(t->follower().note, "mellow part, keeping 131.0");
  EXPECT_EQ(t->follower().state, FollowState::hold);
  EXPECT_EQ(t->follower().current, 131);
  t->advance(6.6, handChange);
  EXPECT_EQ(calls, 1);
}

TEST(TrackerTest, SteadyGrooveLocksAtItsTempo) {
  auto t = makeTracker(rateHz, 120);
  runBlocks(*t, test::groove(20, 120, static_cast<int>(rateHz)), rateHz);
  EXPECT_EQ(t->follower().state, FollowState::locked) << t->follower().note;
  EXPECT_NEAR(t->follower().target, 120, 0.25);
}

// A damaged file can claim any rate: a window of no values must still step safely.
TEST(TrackerTest, TinyRateStepsWithAnEmptyWindow) {
  auto t = makeTracker(8.0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->maxEnv(), 0u);
  const std::vector<float> audio = test::noise(4096, 1);
  for (int i = 1; i <= 4; ++i) t->step(std::span(audio).subspan(1024 * (i - 1), 1024), 128.0 * i);
  EXPECT_TRUE(t->envelope().empty());
  EXPECT_EQ(t->lastEst(), 512);
  EXPECT_EQ(t->follower().note, "mellow part, keeping 120.0");
}

TEST(PulseStrengthTest, Table) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::vector<float> env;
    double fps;
    double pulse;
  } table[] = {
      // Last 10 values (fps 2.5 -> 4 s): sorted, [8] - [5]. The leading 50s are outside.
      {{50, 50, 9, 0, 8, 1, 7, 2, 6, 3, 5, 4}, 2.5, 8.0 - 5.0},
      // Shorter than four seconds: all of it; upper median of an even count.
      {{4, 3, 2, 1}, 100, 3.0 - 3.0},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, 100, 20 - 11},
      // The difference is taken in single precision.
      {{0, 0, 0, 1e-8f, 1e-8f, 1, 1}, 100, 1.0},
      {{}, 100, 0},
      {{1, 5, 9}, 0.1, 0},  // less than one value in four seconds
  };
  for (const auto& row : table) {
    EXPECT_EQ(pulseStrength(row.env, row.fps), row.pulse) << row.env.size() << " " << row.fps;
  }
  // Broken input must not upset the sort.
  std::vector<float> broken(700, 1.0f);
  for (std::size_t i = 0; i < broken.size(); i += 3) broken[i] = nan;
  EXPECT_TRUE(std::isnan(pulseStrength(broken, 172.265625)));
}

}  // namespace
}  // namespace ostinel
