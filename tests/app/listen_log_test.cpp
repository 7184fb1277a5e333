// The rhythm of the headless mode's log: which published values become a line, and when.

#include "app/listen_log.h"

#include <gtest/gtest.h>

#include <string>

namespace ostinel {
namespace {

PublishedState values(FollowState state, double bpm, std::string note) {
  PublishedState v;
  v.running = true;
  v.state = state;
  v.bpm = bpm;
  v.note = std::move(note);
  return v;
}

TEST(ListenLog, WritesEveryThreeSecondsAndAtEachChangeOfStateWithTheNewValues) {
  ListenLog log(100.0, FollowState::hold);
  const auto hold = values(FollowState::hold, 120, "waiting for a beat");
  EXPECT_FALSE(log.update(100.5, hold));
  EXPECT_FALSE(log.update(102.99, hold));
  EXPECT_EQ(log.update(103.0, hold), "   3.0s  HOLD       120.00  waiting for a beat");
  EXPECT_FALSE(log.update(103.1, hold));
  // A change of state is written at once, with the note that came with it.
  EXPECT_EQ(log.update(104.25, values(FollowState::candidate, 120, "maybe 128.0? (0 of 8 s), keeping 120.0")),
            "   4.2s  LISTENING  120.00  maybe 128.0? (0 of 8 s), keeping 120.0");
  // The 3-second rhythm stays on its own grid, and a late wake-up does not add lines.
  EXPECT_EQ(log.update(106.02, values(FollowState::candidate, 120, "x")), "   6.0s  LISTENING  120.00  x");
  EXPECT_EQ(log.nextDueSec(), 109.0);
  EXPECT_EQ(log.update(115.5, values(FollowState::candidate, 120, "x")), "  15.5s  LISTENING  120.00  x");
  EXPECT_EQ(log.nextDueSec(), 118.0);
  EXPECT_EQ(log.update(115.6, values(FollowState::glide, 120.5, "new tempo 128.0, gliding")),
            "  15.6s  GLIDING    120.50  new tempo 128.0, gliding");
  EXPECT_FALSE(log.update(115.7, values(FollowState::glide, 121.0, "new tempo 128.0, gliding")));
}

TEST(ListenLog, NoSignalAndItsEndAreEachALineAtOnce) {
  ListenLog log(0.0, FollowState::hold);
  PublishedState silent = values(FollowState::hold, 120, "no signal");
  silent.noSignal = true;
  EXPECT_EQ(log.update(1.5, silent), "   1.5s  HOLD       120.00  no signal");
  EXPECT_FALSE(log.update(1.6, silent));
  EXPECT_EQ(log.update(2.25, values(FollowState::hold, 120, "mellow part, keeping 120.0")),
            "   2.2s  HOLD       120.00  mellow part, keeping 120.0");
}

}  // namespace
}  // namespace ostinel
