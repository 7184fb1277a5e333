// The headless mode's minute line about OSC in's drops.

#include "app/listen_osc_in.h"

#include <gtest/gtest.h>

namespace ostinel {
namespace {

TEST(ListenOscIn, TellsTheMinutesDropsByKind) {
  EXPECT_EQ(oscInDroppedMessage({0, 2, 0, 1, 0}),
            "OSC in dropped 3 packets in the last minute: 2 unknown address, 1 sender not allowed");
  EXPECT_EQ(oscInDroppedMessage({1, 0, 0, 0, 0}), "OSC in dropped 1 packet in the last minute: 1 malformed");
}

}  // namespace
}  // namespace ostinel
