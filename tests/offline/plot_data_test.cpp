#include "offline/plot_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>

namespace ostinel {
namespace {

constexpr double blockSec = 2048.0 / 44100;

constexpr double beatSec = 0.5;  // the beats fed: 120 BPM, the 1 every fourth

// Feeds `blocks` blocks of a follower at 120 BPM with one estimate a second and a beat every
// half second (placed in the block after the one it falls in, as the tracker places them late);
// block `jump` alone sits at 180 BPM in LISTENING.
PlotData feed(std::size_t minBuckets, long blocks, long jump) {
  PlotData data(minBuckets);
  Follower f(120, Follower::defaultLoBpm, Follower::defaultGlideBpmPerSec, Follower::defaultConfirmSec);
  data.started(44100, f);
  double lastEstimate = 0;
  long beat = 0;
  for (long i = 1; i <= blocks; ++i) {
    const double t = static_cast<double>(i) * blockSec;
    if (static_cast<double>(beat) * beatSec < t - blockSec) {
      const PlacedBeat placed{static_cast<double>(beat) * beatSec, static_cast<int>(beat % 4) + 1};
      data.placed(std::span(&placed, 1));
      ++beat;
    }
    f.current = i == jump ? 180 : 120;
    f.state = i == jump ? FollowState::candidate : FollowState::locked;
    if (t - lastEstimate >= 1) {
      data.estimated(t, 120 + 0.001 * static_cast<double>(i), i == jump ? 9 : 3);
      lastEstimate = t;
    }
    data.stepped(t, f);
  }
  return data;
}

TEST(PlotData, OneBucketPerBlockWhileTheyFit) {
  const PlotData data = feed(100, 150, 80);
  ASSERT_EQ(data.buckets().size(), 150u);
  EXPECT_EQ(data.blocksPerBucket(), 1);
  EXPECT_EQ(data.buckets()[79].state(), FollowState::candidate);
  EXPECT_EQ(data.buckets()[79].current, 180);
  EXPECT_NEAR(data.lengthSec(), 150 * blockSec, 1e-9);
  EXPECT_EQ(data.rateHz(), 44100);
  EXPECT_EQ(data.startBpm(), 120);
  EXPECT_EQ(data.finalBpm(), 120);
  // Each beat in the bucket of the block that placed it, at its own time.
  EXPECT_EQ(data.buckets()[0].beats, 0);
  EXPECT_EQ(data.buckets()[1].beats, 1);
  EXPECT_EQ(data.buckets()[1].ones, 1);
  EXPECT_EQ(data.buckets()[1].oneSec, 0);
  std::int64_t beats = 0, ones = 0;
  for (const PlotBucket& b : data.buckets()) {
    beats += b.beats;
    ones += b.ones;
    if (b.beats > 0) {
      EXPECT_NEAR(std::remainder(b.beatSec, beatSec), 0, 1e-9);
      EXPECT_LT(b.beatSec, b.endSec);
    }
  }
  EXPECT_EQ(beats, data.beatCount());
  EXPECT_EQ(ones, data.oneCount());
  EXPECT_EQ(beats, static_cast<std::int64_t>(std::floor(149 * blockSec / beatSec)) + 1);
  EXPECT_EQ(ones, (beats + 3) / 4);
}

TEST(PlotData, HoursStayWithinTwiceThePixelWidthAndKeepAOneBlockJump) {
  // Ten hours of blocks into at most 2 × 1000 buckets.
  const long blocks = static_cast<long>(10 * 3600 / blockSec);
  const long jump = blocks / 3 / 22 * 22;  // an estimate's block: one every 22 blocks
  const PlotData data = feed(1000, blocks, jump);
  EXPECT_GE(data.buckets().size(), 1000u);
  EXPECT_LE(data.buckets().size(), 2000u);
  double seconds = 0, top = 0;
  long merged = 0, estimates = 0;
  for (const PlotBucket& b : data.buckets()) {
    for (double s : b.stateSec) seconds += s;
    top = std::max(top, b.currentMax);
    merged += b.blocks;
    estimates += b.hasEstimate;
    // Spans tile the run without gaps.
    if (&b != &data.buckets().front()) {
      EXPECT_EQ(b.startSec, (&b - 1)->endSec);
    }
  }
  EXPECT_EQ(merged, blocks);
  EXPECT_NEAR(seconds, data.lengthSec(), 1e-6);
  EXPECT_EQ(top, 180);  // the jump survives the thinning
  EXPECT_EQ(estimates, static_cast<long>(data.buckets().size()));
  // Every beat counted, the 1s among them, each bucket's first beat and first 1 inside its span.
  std::int64_t beats = 0, ones = 0;
  for (const PlotBucket& b : data.buckets()) {
    beats += b.beats;
    ones += b.ones;
    if (&b == &data.buckets().back()) continue;  // may hold a single block
    EXPECT_GT(b.beats, 0);
    EXPECT_GT(b.ones, 0);
    EXPECT_GE(b.beatSec, b.startSec - blockSec);
    EXPECT_LT(b.beatSec, b.endSec);
    EXPECT_GE(b.oneSec, b.beatSec);
    EXPECT_LT(b.oneSec, b.beatSec + 4 * beatSec);
    EXPECT_NEAR(std::remainder(b.oneSec, 4 * beatSec), 0, 1e-6);
  }
  EXPECT_EQ(beats, data.beatCount());
  EXPECT_EQ(ones, data.oneCount());
  EXPECT_NEAR(static_cast<double>(beats), data.lengthSec() / beatSec, 2);
  // The most confident estimate of a merged bucket is the one kept.
  bool keptStrongest = false;
  for (const PlotBucket& b : data.buckets()) keptStrongest |= b.estimateConf == 9;
  EXPECT_TRUE(keptStrongest);
  // One block among many in LISTENING does not colour its bucket.
  for (const PlotBucket& b : data.buckets()) EXPECT_EQ(b.state(), FollowState::locked);
}

}  // namespace
}  // namespace ostinel
