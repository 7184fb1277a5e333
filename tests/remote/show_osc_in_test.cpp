// A show's minute line about OSC in's drops.

#include "remote/show_osc_in.h"

#include <gtest/gtest.h>

namespace ostinel {
namespace {

// The second count is unknown address, the fourth sender not allowed: 2 + 1 gives the total of 3,
// and kinds at zero are left out.
TEST(ShowOscIn, TellsTheMinutesDropsByKind) {
  EXPECT_EQ(oscInDroppedMessage({0, 2, 0, 1, 0}),
            "OSC in dropped 3 packets in the last minute: 2 unknown address, 1 sender not allowed");
  EXPECT_EQ(oscInDroppedMessage({1, 0, 0, 0, 0}), "OSC in dropped 1 packet in the last minute: 1 malformed");
}

TEST(IgnoredCommandLines, TellsTheFirstThenAtMostOneAMinuteWithHowManyCameSince) {
  IgnoredCommandLines lines;
  const std::string told = "OSC in: /ostinel/start from 10.0.0.2:9000 ignored: --listen always listens";
  EXPECT_EQ(lines.take("/ostinel/start", "10.0.0.2:9000", 100), told);
  // These run from 100.1 to 150, inside the minute; another address and sender get no line of
  // their own.
  for (int k = 1; k <= 500; ++k) EXPECT_FALSE(lines.take("/ostinel/stop", "10.0.0.3:9000", 100 + k * 0.1));
  EXPECT_EQ(lines.take("/ostinel/start", "10.0.0.2:9000", 160), told + " (and 500 more since the last such line)");
  // The count began again at 160, so nothing is added here.
  EXPECT_EQ(lines.take("/ostinel/start", "10.0.0.2:9000", 400), told);
}

}  // namespace
}  // namespace ostinel
