// The remote page's server against clients that stall: seconds of wall clock each.
#include "remote/web_server.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "tests/arena/test_support.h"
#include "tests/remote/web_client.h"

namespace ostinel {
namespace {

using Clock = std::chrono::steady_clock;

const std::string token = "0123456789abcdef0123456789abcdef";
const std::string socketTarget = "/ws?token=" + token;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::unique_ptr<WebServer> openServer() {
  auto opened = WebServer::open({"127.0.0.1", 0, token, "page"}, nullptr);
  if (auto* error = std::get_if<std::string>(&opened)) {
    ADD_FAILURE() << *error;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<WebServer>>(opened));
}

// This process's resident memory, bytes.
long residentBytes() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST(WebServerSlow, ClosesARequestThatNeverCompletes) {
  const auto server = openServer();
  ASSERT_TRUE(server);
  test::RawSocket trickling(server->port());
  const auto t0 = Clock::now();
  ASSERT_TRUE(trickling.send("GET " + socketTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  EXPECT_FALSE(trickling.closesWithin(webHeadDeadlineSec - 1));
  EXPECT_TRUE(trickling.closesWithin(3));
  EXPECT_GT(secondsSince(t0), webHeadDeadlineSec - 0.5);
}

TEST(WebServerSlow, AClientThatNeverReadsIsClosedAndHoldsUpNobody) {
  const auto server = openServer();
  ASSERT_TRUE(server);
  test::RawSocket stalled(server->port(), 4096);
  ASSERT_TRUE(stalled.send(test::getRequest(socketTarget, true)));
  ASSERT_NE(stalled.readHeader().find(" 101 "), std::string::npos);
  test::WsClient reading(server->port(), socketTarget);
  ASSERT_TRUE(reading.connected());
  ASSERT_TRUE(test::waitUntil([&] { return server->clients() == 2; }));

  // A large state, changed every 20 ms from a thread of its own.
  constexpr std::size_t stateBytes = 256 * 1024;
  std::atomic<bool> publishing{true};
  std::atomic<double> slowestPublishSec{0};
  std::thread publisher([&] {
    for (int n = 0; publishing; ++n) {
      std::string state = std::to_string(n) + " ";
      state.resize(stateBytes, 'x');
      const auto t = Clock::now();
      server->publish(std::move(state));
      slowestPublishSec = std::max(slowestPublishSec.load(), secondsSince(t));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  const long residentBefore = residentBytes();
  const auto t0 = Clock::now();
  double longestGapSec = 0;
  double stalledClosedAtSec = 0;
  auto last = Clock::now();
  while (secondsSince(t0) < WebServer::stalledSendSec + 3) {
    const auto state = reading.read(2);
    ASSERT_TRUE(state);
    longestGapSec = std::max(longestGapSec, secondsSince(last));
    last = Clock::now();
    if (stalledClosedAtSec == 0 && server->clients() == 1) stalledClosedAtSec = secondsSince(t0);
  }
  const long grownBytes = residentBytes() - residentBefore;
  publishing = false;
  publisher.join();

  // Held up by the stalled client, either would take the 5 s the server gives a send; the bounds
  // leave a loaded machine its scheduling.
  EXPECT_LT(longestGapSec, 1.5);
  EXPECT_LT(slowestPublishSec.load(), 0.5);
  EXPECT_GT(stalledClosedAtSec, WebServer::stalledSendSec - 0.5);
  EXPECT_LT(stalledClosedAtSec, WebServer::stalledSendSec + 3);  // and the time to fill the buffers
  EXPECT_TRUE(stalled.closesWithin(2));
#if !defined(__SANITIZE_ADDRESS__)  // ASan keeps freed memory aside for a while
  // Some 400 states were published: queued for the stalled client, that would be 100 MB.
  EXPECT_LT(grownBytes, 32L << 20);
#else
  (void)grownBytes;
#endif
}

}  // namespace
}  // namespace ostinel
