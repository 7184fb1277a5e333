// The 1 a resync press chooses on the grid.

#include "engine/outputs/resync_point.h"

#include <gtest/gtest.h>

#include <optional>

namespace ostinel {
namespace {

TEST(ResyncPoint, ThePressChoosesTheGridsNearestBeatOnlyWhileTheGridIsUsable) {
  const HeardGrid grid{.valid = true,
                       .lastBeatSec = heardAt(50),
                       .nextBeatSec = heardAt(50.5),
                       .periodSec = 0.5,
                       .confidence = 0.8,
                       .placeInBar = 2,
                       .confident = true};
  HeardGrid unsure = grid;
  unsure.confident = false;
  const struct {
    double pressSec;
    HeardGrid grid;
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
      {50.1, HeardGrid{}, FollowState::locked, std::nullopt},
  };
  for (const auto& c : cases) {
    const ResyncPoint at = resyncPointAt(heardAt(c.pressSec), c.grid, c.state);
    EXPECT_EQ(at.pressedSec, heardAt(c.pressSec));
    const std::optional<double> oneSec = at.oneSec ? std::optional(secondsOf(*at.oneSec)) : std::nullopt;
    EXPECT_EQ(oneSec, c.oneSec) << c.pressSec;
    EXPECT_EQ(secondsOf(at.barSec()), c.oneSec.value_or(c.pressSec));
    EXPECT_EQ(at.periodSec, c.oneSec ? 0.5 : 0.0);
  }
}

// The auto-resync onto the 1 the music gave: the grid's latest 1, whenever it is asked for.
TEST(ResyncPoint, OnTheGridsOneTakesItsLatestOne) {
  HeardGrid grid{
      .valid = true, .lastBeatSec = heardAt(50), .nextBeatSec = heardAt(50.5), .periodSec = 0.5, .confident = true};
  for (int place = 1; place <= beatsPerBar; ++place) {
    grid.placeInBar = place;
    const ResyncPoint at = resyncPointOnOne(heardAt(50.3), grid, FollowState::locked);
    EXPECT_EQ(at.oneSec, heardAt(50 - 0.5 * (place - 1))) << place;
    EXPECT_EQ(at.periodSec, 0.5);
  }
  EXPECT_EQ(resyncPointOnOne(heardAt(50.3), grid, FollowState::glide).oneSec, std::nullopt);
}

}  // namespace
}  // namespace ostinel
