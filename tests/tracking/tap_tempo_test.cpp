#include "tracking/tap_tempo.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ostinel {
namespace {

// Tap times on a fake clock, and what the last of them gives.
TEST(TapTempoTest, TapTimesGiveTheMedianTempoAndTheLastTapsPlace) {
  struct Case {
    const char* what;
    std::vector<double> taps;
    std::optional<TapResult> last;
  };
  const Case cases[] = {
      {"three taps are not enough", {10, 10.5, 11}, std::nullopt},
      {"four at 120", {10, 10.5, 11, 11.5}, TapResult{120, 11.5, 4, 4}},
      {"the fifth starts the next bar", {10, 10.5, 11, 11.5, 12}, TapResult{120, 12, 1, 5}},
      // One late tap among steady ones: the median keeps 128 (0.46875 s).
      {"median, not mean", {0, 0.46875, 0.9375, 1.6, 2.06875}, TapResult{128, 2.06875, 1, 5}},
      // Even count of intervals: the mean of the middle two, 0.45 and 0.47 -> 130.43 BPM.
      {"even count", {0, 0.45, 0.9, 1.37, 1.84}, TapResult{130.43, 1.84, 1, 5}},
      {"rounded to 0.01", {0, 0.7, 1.4, 2.1}, TapResult{85.71, 2.1, 4, 4}},
      // A gap of 2 s or more: a new group, counted from its first tap as the 1.
      {"gap starts a group", {0, 0.5, 1, 3, 3.5, 4}, std::nullopt},
      {"gap then four", {0, 0.5, 1, 3, 3.4, 3.8, 4.2}, TapResult{150, 4.2, 4, 4}},
      {"just under the gap", {0, 1.99, 3.98, 5.97}, TapResult{30.15, 5.97, 4, 4}},
      {"exactly the gap", {0, 2, 4, 6}, std::nullopt},
      {"a tap back in time restarts", {0, 0.5, 1, 0.8, 1.3, 1.8}, std::nullopt},
      // Faster than 500 BPM is no tempo: nothing set.
      {"too fast", {0, 0.1, 0.2, 0.3}, std::nullopt},
  };
  for (const Case& c : cases) {
    TapTempo tapper;
    std::optional<TapResult> got;
    for (double t : c.taps) got = tapper.tap(t);
    EXPECT_EQ(got, c.last) << c.what;
  }
}

}  // namespace
}  // namespace ostinel
