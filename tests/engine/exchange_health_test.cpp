#include "engine/outputs/exchange_health.h"

#include <gtest/gtest.h>

namespace ostinel {
namespace {

void expectSilent(const OutputHealth& h, double seconds) {
  EXPECT_FALSE(h.answering);
  EXPECT_NEAR(h.silentSec, seconds, 1e-9);
}

TEST(ExchangeHealth, SilentFromTheFirstUnansweredExchangeOrAfterASecondOfWaiting) {
  ExchangeHealth h;
  EXPECT_EQ(h.at(10), (OutputHealth{true, 0}));

  h.started(10);
  EXPECT_TRUE(h.at(10.9).answering);  // still within its second
  expectSilent(h.at(11.0), 1.0);      // waiting a second is enough
  h.finished(10, true);
  EXPECT_TRUE(h.at(12).answering);

  h.started(20);
  h.finished(20, false);  // refused, dropped or an error status: silent at once
  expectSilent(h.at(20.25), 0.25);
  h.started(21);
  h.finished(21, false);
  expectSilent(h.at(25), 5.0);  // since the first one, not the last
  h.started(26);
  h.finished(26, true);
  EXPECT_EQ(h.at(26.5), (OutputHealth{true, 0}));
}

}  // namespace
}  // namespace ostinel
