// The sequence lock: a reader never sees half of one write and half of another.

#include "common/seq_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ostinel {
namespace {

struct Wide {
  double a = 0;
  double b = 0;
  long c = 0;
  int d = 0;  // padding follows
};

TEST(SeqLock, ReadsAreWholeWritesWhileTheWriterRuns) {
  SeqLock<Wide> lock;
  Wide first;
  ASSERT_TRUE(lock.tryLoad(first));
  EXPECT_EQ(first.c, 0);

  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (long i = 1; i <= 200000; ++i) lock.store({static_cast<double>(i), -static_cast<double>(i), i, 7});
    done = true;
  });
  long last = 0;
  while (!done) {
    Wide w{};
    if (!lock.tryLoad(w)) continue;
    ASSERT_EQ(w.a, static_cast<double>(w.c));
    ASSERT_EQ(w.b, -static_cast<double>(w.c));
    ASSERT_GE(w.c, last);  // never an older value after a newer one
    last = w.c;
  }
  writer.join();
  Wide end;
  ASSERT_TRUE(lock.tryLoad(end));
  EXPECT_EQ(end.c, 200000);
  EXPECT_EQ(end.d, 7);
}

}  // namespace
}  // namespace ostinel
