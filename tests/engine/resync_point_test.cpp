// The 1 a resync press chooses on the grid.

#include "engine/outputs/resync_point.h"

#include <gtest/gtest.h>

#include <optional>

namespace ostinel {
namespace {

TEST(ResyncPoint, ThePressChoosesTheGridsNearestBeatOnlyWhileTheGridIsUsable) {
  const BeatGrid grid{.valid = true,
                      .lastBeatSec = 50,
                      .nextBeatSec = 50.5,
                      .periodSec = 0.5,
                      .confidence = 0.8,
                      .placeInBar = 2,
                      .confident = true};
  BeatGrid unsure = grid;
  unsure.confident = false;
  const struct {
    double pressSec;
    BeatGrid grid;
    FollowState state;
    std::optional<double> oneSec;
  } cases[] = {
      {50.1, grid, FollowState::locked, 50.0},   // 100 ms after a beat: that beat
      {50.24, grid, FollowState::locked, 50.0},  // within half a beat
      {50.26, grid, FollowState::locked, 50.5},  // nearer the next, still to be heard
      {49.8, grid, FollowState::locked, 50.0},
      {53.1, grid, FollowState::locked, 53.0},  // the grid runs on between publications
      {50.1, grid, FollowState::glide, std::nullopt},
      {50.1, grid, FollowState::hold, std::nullopt},
      {50.1, unsure, FollowState::locked, std::nullopt},
      {50.1, BeatGrid{}, FollowState::locked, std::nullopt},
  };
  for (const auto& c : cases) {
    const ResyncPoint at = resyncPointAt(c.pressSec, c.grid, c.state);
    EXPECT_EQ(at.pressedSec, c.pressSec);
    EXPECT_EQ(at.oneSec, c.oneSec) << c.pressSec;
    EXPECT_EQ(at.barSec(), c.oneSec.value_or(c.pressSec));
    EXPECT_EQ(at.periodSec, c.oneSec ? 0.5 : 0.0);
  }
}

// The auto-resync onto the 1 the music gave: the grid's latest 1, whenever it is asked for.
TEST(ResyncPoint, OnTheGridsOneTakesItsLatestOne) {
  BeatGrid grid{.valid = true, .lastBeatSec = 50, .nextBeatSec = 50.5, .periodSec = 0.5, .confident = true};
  for (int place = 1; place <= beatsPerBar; ++place) {
    grid.placeInBar = place;
    const ResyncPoint at = resyncPointOnOne(50.3, grid, FollowState::locked);
    EXPECT_EQ(at.oneSec, 50 - 0.5 * (place - 1)) << place;
    EXPECT_EQ(at.periodSec, 0.5);
  }
  EXPECT_EQ(resyncPointOnOne(50.3, grid, FollowState::glide).oneSec, std::nullopt);
}

}  // namespace
}  // namespace ostinel
