/*
 * Checks a one-slot mailbox between threads: a post replaces what waits, a take empties it, and
 * closing ends the wait.
 */
#include "common/mailbox.h"

#include <gtest/gtest.h>

#include <thread>

namespace ostinel {
namespace {

TEST(Mailbox, KeepsOnlyTheNewestValueAndMergesEdits) {
  struct Work {
    int value = 0;
    bool flag = false;
  };
  Mailbox<Work> box;
  box.post({1, false});
  box.post({2, false});
  // Both updates change the waiting {2, false} in place, so one take yields 3 with the flag set.
  box.update([](Work& w) { w.flag = true; });
  box.update([](Work& w) { w.value = 3; });
  std::optional<Work> got = box.tryTake();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->value, 3);
  EXPECT_TRUE(got->flag);
  EXPECT_FALSE(box.tryTake());
  box.edit([](Work& w) { w.value = 9; });  // nothing waits: nothing appears
  EXPECT_FALSE(box.tryTake());
}

TEST(Mailbox, CloseWakesAWaitingTakerAndDropsLaterPosts) {
  Mailbox<int> box;
  // Starts filled, so an empty result can only come from take().
  std::optional<int> got = 0;
  std::thread taker([&] { got = box.take(); });
  box.close();
  taker.join();
  EXPECT_FALSE(got);
  box.post(5);
  EXPECT_FALSE(box.take());
}

}  // namespace
}  // namespace ostinel
