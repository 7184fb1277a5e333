#include "common/rate_bound.h"

#include <gtest/gtest.h>

namespace ostinel {
namespace {

int admitted(RateBound& bound, double atSec, int events) {
  int n = 0;
  for (int k = 0; k < events; ++k) n += bound.admit(atSec) ? 1 : 0;
  return n;
}

TEST(RateBound, ABurstPassesThenTheRateThenTheBurstAgainAfterAQuietSpell) {
  RateBound bound(100, 64);
  EXPECT_EQ(admitted(bound, 10.0, 1000), 64);  // a flood at one instant: the burst only
  EXPECT_EQ(admitted(bound, 10.5, 1000), 50);  // half a second later: half a second's worth
  EXPECT_EQ(admitted(bound, 10.5, 1000), 0);
  EXPECT_EQ(admitted(bound, 70.0, 1000), 64);  // refilled to the burst, never beyond it
  EXPECT_EQ(admitted(bound, 69.0, 10), 0);     // a clock read late adds nothing
  int steady = 0;                              // 60 a second, as a fader sends: all pass
  for (int k = 1; k <= 600; ++k) steady += bound.admit(70.0 + k / 60.0) ? 1 : 0;
  EXPECT_EQ(steady, 600);
}

}  // namespace
}  // namespace ostinel
