/*
 * Checks by tables of cases the two rules for tempos going out: sendableTempo rounds to
 * hundredths, clamps to 20 to 500 and gives nothing for NaN or infinity, while tempoWriteDue
 * weighs the new tempo against the last one sent and the time since.
 */
#include "common/tempo_rules.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace ostinel {
namespace {

TEST(TempoRules, SendableTempoRoundsHalvesAwayAndHoldsToTheRange) {
  struct Case {
    double bpm;
    std::optional<double> want;
  };
  // 120.125 is exact in binary, so it is a true tie; rounding to even would give 120.12.
  for (const Case& c :
       {Case{120.125, 120.13}, Case{120.004, 120.0}, Case{-4.96, 20.0}, Case{19.994, 20.0}, Case{599.96, 500.0},
        Case{1e308, 500.0}, Case{std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        Case{std::numeric_limits<double>::infinity(), std::nullopt}}) {
    EXPECT_EQ(sendableTempo(c.bpm), c.want) << c.bpm;
  }
}

TEST(TempoRules, AWriteIsDueOnAChangeOfTwoHundredthsAtMostEveryTenthOfASecond) {
  struct Case {
    double bpm;
    std::optional<double> sent;
    std::optional<double> lastSec;
    double nowSec;
    bool due;
  };
  // The 0.03 change is refused at 0.06 s and due at exactly 0.1 s, so the limit itself counts.
  for (const Case& c : {
           Case{120.0, std::nullopt, std::nullopt, 0.0, true},                            // the first write
           Case{120.01, 120.0, 0.0, 10.0, false},                                         // 0.01 away: never
           Case{119.99, 120.0, 0.0, 10.0, false}, Case{120.03, 120.0, 0.0, 0.06, false},  // too soon
           Case{120.03, 120.0, 0.0, 0.1, true},
           Case{120.03, 120.0, std::nullopt, 0.0, true},  // never written before: no wait
       }) {
    EXPECT_EQ(tempoWriteDue(c.bpm, c.sent, c.lastSec, c.nowSec), c.due) << c.bpm << " at " << c.nowSec;
  }
}

}  // namespace
}  // namespace ostinel
