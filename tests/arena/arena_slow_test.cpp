// A server that answers only after 6 s: the call gives up after 5 s and the late answer is lost.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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
  test::waitUntil(
      [&] {
        for (const DoubleRequest& r : server.requests())
          if (r.method == "PUT" && r.status != 0) return true;  // the late answer has gone out
        return false;
      },
      3.0);
  server.setTempo(131.0);
  EXPECT_EQ(arena.tempo(), 131.0);
  arena.writeTempo(131.5);
  EXPECT_EQ(server.puts().back(), 131.5);
}

// Set in the copy of this test that runs inside its private namespaces.
constexpr const char* silentResolverMarker = "OSTINEL_SILENT_RESOLVER";

// A name server that never answers, of the test's own: in private network and mount namespaces,
// loopback alone, /etc/resolv.conf naming 127.0.0.1 with glibc's defaults (5 s, two attempts), and
// nothing listening but a socket on port 53 that is never read. The client's 5 s hold all the same,
// and neither the exchange nor the client's end waits for the resolver thread.
TEST(ArenaSlowResolver, ANameServerThatNeverAnswersCountsInsideTheFiveSeconds) {
  if (!std::getenv(silentResolverMarker)) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ostinel-resolv-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "resolv.conf") << "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string inner = "ip link set lo up && mount --bind '" + (dir / "resolv.conf").string() +
                              "' /etc/resolv.conf && " + silentResolverMarker + "=1 exec '" + self +
                              "' --gtest_filter=ArenaSlowResolver.*";
    const bool made = std::system("unshare --net --mount --fork true >/dev/null 2>&1") == 0;
    const int status = made ? std::system(("unshare --net --mount --fork sh -c \"" + inner + "\"").c_str()) : -1;
    std::filesystem::remove_all(dir);
    if (!made) GTEST_SKIP() << "no private network and mount namespaces can be made here (unshare)";
    EXPECT_EQ(status, 0) << "the run inside the namespaces failed (its output is above)";
    return;
  }
  const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);

  auto arena = std::make_unique<Arena>("arena.example:8080");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(arena->tempo(), std::nullopt);
  const double waited = secondsSince(t0);
  EXPECT_GT(waited, 4.5);
  EXPECT_LT(waited, 5.6);
  t0 = std::chrono::steady_clock::now();
  arena.reset();
  EXPECT_LT(secondsSince(t0), 2.0);  // waiting for the stuck lookup would take the resolver's seconds
  ::close(silent);
}

}  // namespace
}  // namespace ostinel
