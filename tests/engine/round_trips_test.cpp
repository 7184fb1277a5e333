/*
 * Gives each case a fresh RoundTrips, adds its measured times in order and checks the one-way
 * delay that comes out.
 */
#include "engine/outputs/round_trips.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostinel {
namespace {

TEST(RoundTrips, OneWayIsHalfTheShortestRecentRoundTripWithinItsBound) {
  struct Case {
    const char* what;
    std::vector<double> tripsSec;
    double oneWaySec;
  };
  // One 2 ms trip followed by keptCount trips of 30 ms: one more than is kept, so the answer is
  // 0.030 / 2 = 0.015, not 0.001.
  std::vector<double> oldFastThenSlow(1, 0.002);
  oldFastThenSlow.resize(1 + RoundTrips::keptCount, 0.030);
  const Case cases[] = {
      {"none measured", {}, 0},
      {"slow answers do not count against a quick one", {0.050, 0.004, 0.120}, 0.002},
      {"the oldest is forgotten", oldFastThenSlow, 0.015},
      {"a stalled path is held to the bound", {0.5, 0.9}, RoundTrips::maxOneWaySec},
      {"no reading is no round trip", {-1, 0.010}, 0.005},
  };
  for (const Case& c : cases) {
    RoundTrips trips;
    for (const double t : c.tripsSec) trips.add(t);
    EXPECT_DOUBLE_EQ(trips.oneWaySec(), c.oneWaySec) << c.what;
  }
}

}  // namespace
}  // namespace ostinel
