// A server that answers only after 6 s: the call gives up after 5 s and the late answer is lost.
#include <gtest/gtest.h>

#include <chrono>

#include "arena/arena.h"
#include "tests/arena/test_support.h"
#include "tools/arena_double/arena_double.h"

namespace ostinel {
namespace {

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(ArenaSlowServer, GivesUpAfterFiveSecondsAndTheLateAnswerChangesNothing) {
  ArenaDouble server;
  auto clock = std::make_shared<test::FakeClock>();
  Arena arena(server.host(), clock);
  server.setDelay(6.0);

  auto t0 = std::chrono::steady_clock::now();
  arena.writeTempo(121.0);  // answered late: the write itself arrived, its answer is lost
  const double waited = secondsSince(t0);
  EXPECT_GT(waited, 4.8);
  EXPECT_LT(waited, 5.6);

  server.setDelay(0.0);
  server.setTempo(130.0);
  EXPECT_EQ(arena.tempo(), 130.0);  // a fresh connection, not the stale one
  test::waitUntil([&] {
    for (const DoubleRequest& r : server.requests())
      if (r.method == "PUT" && r.status != 0) return true;  // the late answer has gone out
    return false;
  }, 3.0);
  server.setTempo(131.0);
  EXPECT_EQ(arena.tempo(), 131.0);
  arena.writeTempo(131.5);
  EXPECT_EQ(server.puts().back(), 131.5);
}

}  // namespace
}  // namespace ostinel
