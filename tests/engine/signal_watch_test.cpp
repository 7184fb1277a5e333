#include "engine/input/signal_watch.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/input_channel.h"

namespace ostinel {
namespace {

constexpr double blockSec = 2048.0 / 48000;  // one capture block
constexpr float music = 0.5f;                // about -6 dBFS
const float quietIntro = static_cast<float>(std::pow(10.0, -50.0 / 20));

// Feeds `sec` seconds of blocks peaking at `peak`; the changes seen, and when (s into the feed).
struct Fed {
  int lost = 0;
  int back = 0;
  double firstChangeSec = -1;
};
Fed feed(SignalWatch& watch, double sec, float peak) {
  Fed fed;
  for (double t = 0; t < sec; t += blockSec) {
    const SignalWatch::Change c = watch.take(blockSec, peak);
    if (c == SignalWatch::Change::none) continue;
    (c == SignalWatch::Change::lost ? fed.lost : fed.back)++;
    if (fed.firstChangeSec < 0) fed.firstChangeSec = t + blockSec;
  }
  return fed;
}

TEST(SignalWatch, FiveSecondsOfSilenceIsNoSignalUntilItReturns) {
  SignalWatch watch;
  EXPECT_EQ(feed(watch, 30, music).lost, 0);
  const Fed silent = feed(watch, 20, 0.0f);
  EXPECT_EQ(silent.lost, 1);
  EXPECT_NEAR(silent.firstChangeSec, SignalWatch::noSignalSec, blockSec);
  EXPECT_TRUE(watch.noSignal());
  EXPECT_EQ(watch.levelDbfs(), floorDbfs);

  const Fed back = feed(watch, 1, music);
  EXPECT_EQ(back.back, 1);
  EXPECT_NEAR(back.firstChangeSec, blockSec, 1e-9);
  EXPECT_FALSE(watch.noSignal());

  // Silence just short of the limit, then a peak: the count starts again.
  EXPECT_EQ(feed(watch, SignalWatch::noSignalSec - 0.5, 0.0f).lost, 0);
  feed(watch, blockSec, music);
  EXPECT_EQ(feed(watch, SignalWatch::noSignalSec - 0.5, 0.0f).lost, 0);
  // Ticks that took nothing count as silence too: a stalled stream is no signal.
  EXPECT_EQ(feed(watch, 1, 0.0f).lost, 1);
}

TEST(SignalWatch, AQuietIntroIsASignal) {
  SignalWatch watch;
  EXPECT_EQ(feed(watch, 60, quietIntro).lost, 0);
  EXPECT_FALSE(watch.noSignal());
  EXPECT_NEAR(watch.levelDbfs(), -50, 0.01);
}

TEST(SignalWatch, LevelIsThePeakOverTheLastSecond) {
  SignalWatch watch;
  feed(watch, 2, quietIntro);
  watch.take(blockSec, 1.0f);  // one loud block
  EXPECT_NEAR(watch.levelDbfs(), 0, 1e-9);
  feed(watch, SignalWatch::levelWindowSec - 0.15, quietIntro);
  EXPECT_NEAR(watch.levelDbfs(), 0, 1e-9);  // still within the second
  feed(watch, 0.3, quietIntro);
  EXPECT_NEAR(watch.levelDbfs(), -50, 0.01);  // gone after it
  // One take longer than the window (a slow tick) fills the whole window with its peak.
  watch.take(2.0, 0.25f);
  EXPECT_NEAR(watch.levelDbfs(), peakDbfs(0.25f), 1e-9);
}

}  // namespace
}  // namespace ostinel
