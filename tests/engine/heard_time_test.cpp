// The one mapping between sample time and heard time, and the seams that take only heard time.

#include "engine/input/heard_time.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "engine/outputs/output.h"
#include "engine/run.h"

namespace ostinel {
namespace {

// The tracker's grid is not the grid the outputs are offered, nor is a sample time a press or a tap.
static_assert(!std::is_convertible_v<BeatGrid, HeardGrid>);
static_assert(!std::is_convertible_v<HeardGrid, BeatGrid>);
static_assert(std::is_same_v<decltype(Offer::beat), HeardGrid>);
static_assert(std::is_same_v<decltype(TickReport::beat), HeardGrid>);
static_assert(std::is_invocable_v<decltype(&Run::placeOne), Run&, HeardSec>);
static_assert(!std::is_invocable_v<decltype(&Run::placeOne), Run&, SampleSec>);
static_assert(!std::is_invocable_v<decltype(&Run::placeOne), Run&, double>);
static_assert(!std::is_invocable_v<decltype(&Tracker::resync), Tracker&, HeardSec>);
static_assert(!std::is_invocable_v<decltype(&resyncPointAt), SampleSec, const HeardGrid&, FollowState>);
static_assert(!std::is_invocable_v<decltype(&resyncPointAt), HeardSec, const BeatGrid&, FollowState>);

TEST(HeardTime, MapsBothWaysOnceMeasuredAndTakesAJumpAtOnce) {
  HeardTime heard;
  EXPECT_FALSE(heard.heard(sampleAt(1)));
  EXPECT_FALSE(heard.sample(heardAt(1)));
  EXPECT_EQ(heard.heardGrid(BeatGrid{.valid = true}), HeardGrid{});

  heard.observe(sampleAt(2), heardAt(102));
  EXPECT_EQ(heard.heard(sampleAt(3)), heardAt(103));
  EXPECT_EQ(heard.sample(heardAt(103)), sampleAt(3));
  // Delivery jitter moves the offset a share at a time; a new time base replaces it.
  heard.observe(sampleAt(4), heardAt(104.01));
  EXPECT_NEAR(secondsOf(*heard.heard(sampleAt(4))), 104 + HeardTime::smoothing * 0.01, 1e-9);
  heard.observe(sampleAt(5), heardAt(205));
  EXPECT_EQ(heard.heard(sampleAt(5)), heardAt(205));
}

TEST(HeardTime, MovesTheGridsBeatsAndKeepsTheRest) {
  HeardTime heard;
  heard.observe(sampleAt(0), heardAt(50));
  const BeatGrid onSamples{.valid = true,
                           .lastBeatSec = sampleAt(10),
                           .nextBeatSec = sampleAt(10.5),
                           .periodSec = 0.5,
                           .confidence = 0.7,
                           .placeInBar = 3,
                           .confident = true};
  EXPECT_EQ(heard.heardGrid(onSamples), (HeardGrid{.valid = true,
                                                   .lastBeatSec = heardAt(60),
                                                   .nextBeatSec = heardAt(60.5),
                                                   .periodSec = 0.5,
                                                   .confidence = 0.7,
                                                   .placeInBar = 3,
                                                   .confident = true}));
  EXPECT_EQ(heard.heardGrid(BeatGrid{}), HeardGrid{});
}

}  // namespace
}  // namespace ostinel
