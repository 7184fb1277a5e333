// Threads left to finish detached are counted until they end, so that a process can wait for
// them before its exit handlers run.
#include "common/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace ostinel {
namespace {

TEST(WorkerThreads, AThreadLeftDetachedIsWaitedForUntilItEnds) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  {
    WorkerThreads workers;
    workers.spawn([release] {
      while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    workers.spawn([] {});  // ends at once: joined, never counted
    workers.finish(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(WorkerThreads::waitForStrays(std::chrono::milliseconds(20)));
  release->store(true);
  EXPECT_TRUE(WorkerThreads::waitForStrays(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace ostinel
