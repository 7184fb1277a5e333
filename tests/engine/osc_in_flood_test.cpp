// OSC in under a flood: 100,000 packets from the test while a tick thread keeps a 20 ms pace in the
// same process; the hand-over stays bounded and the input works afterwards. Timing-sensitive (live).

#include <arpa/inet.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/input/osc_command_input.h"
#include "tests/support/fake_main_thread.h"

namespace ostinel {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr int floodPackets = 100'000;
constexpr auto tickPeriod = std::chrono::milliseconds(20);
// A tick's worst lateness past its period that the flood may cause: generous for a loaded 2-core
// machine, far below a beat (the tick itself sleeps between deadlines, as the run's does).
constexpr double worstTickLatenessMs = 60;
// Sanitizers slow every thread several times over: the pace is shown, not held to the bound.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool checkPace = false;
#else
constexpr bool checkPace = true;
#endif

Bytes message(const char* path, float value, bool withValue) {
  lo_message m = lo_message_new();
  if (withValue) lo_message_add_float(m, value);
  std::size_t size = 0;
  void* data = lo_message_serialise(m, path, nullptr, &size);
  Bytes out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  std::free(data);
  lo_message_free(m);
  return out;
}

// Keeps a 20 ms pace until stopped; the worst gap between two ticks, ms.
class TickThread {
 public:
  TickThread()
      : thread_([this] {
          auto next = Clock::now();
          auto last = next;
          while (!stop_) {
            next += tickPeriod;
            std::this_thread::sleep_until(next);
            const auto now = Clock::now();
            worstMs_ = std::max(worstMs_.load(), std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            ++ticks_;
            if (now > next + tickPeriod) next = now;  // a late tick doesn't make the next ones hurry
          }
        }) {}
  ~TickThread() { finish(); }
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double worstGapMs() const { return worstMs_; }
  int ticks() const { return ticks_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> worstMs_{0};
  std::atomic<int> ticks_{0};
  std::thread thread_;
};

TEST(OscCommandInputFlood, KeepsTheTickPaceAndTheHandOverBounded) {
  auto main = std::make_shared<test::FakeMainThread>();
  std::vector<Command> commands;
  auto opened = OscCommandInput::open(OscInOptions{{"127.0.0.1", 0}, {}}, main,
                                      [&](Command c) { commands.push_back(std::move(c)); });
  ASSERT_EQ(opened.index(), 0u) << std::get<1>(opened);
  const std::unique_ptr<OscCommandInput> input = std::move(std::get<0>(opened));

  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(input->port());
  // Commands, unknown addresses, wrong arguments and bytes that are not OSC, in turn.
  const Bytes junk(64, 0xa5);
  const std::vector<Bytes> packets = {message("/ostinel/resync", 0, false), message("/ostinel/nothing", 0, false),
                                      message("/ostinel/bpm", 1e6f, true), junk};

  TickThread tick;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the tick's own pace first
  const auto floodStart = Clock::now();
  int sent = 0;
  for (int k = 0; k < floodPackets; ++k) {
    const Bytes& p = packets[static_cast<std::size_t>(k) % packets.size()];
    if (::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) ++sent;
  }
  const double floodSec = std::chrono::duration<double>(Clock::now() - floodStart).count();
  // Until the reader has taken what the socket held.
  std::uint64_t seen = 0;
  for (int quiet = 0; quiet < 10;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const OscDropCounts d = input->dropped();
    const std::uint64_t now = std::accumulate(d.begin(), d.end(), input->taken());
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
  tick.finish();
  const OscDropCounts dropped = input->dropped();
  std::printf(
      "flood: %d packets sent in %.2f s; %llu read (%llu handed over; dropped: %s); tick worst gap %.1f ms "
      "over %d ticks\n",
      sent, floodSec, static_cast<unsigned long long>(seen), static_cast<unsigned long long>(input->taken()),
      oscDropsText(dropped).c_str(), tick.worstGapMs(), tick.ticks());

  EXPECT_EQ(sent, floodPackets);
  EXPECT_LE(seen, static_cast<std::uint64_t>(sent));
  EXPECT_GT(dropped[static_cast<std::size_t>(OscDrop::queueFull)], 0u);
  if (checkPace) {
    EXPECT_LT(tick.worstGapMs(), 20 + worstTickLatenessMs);
  }
  // The main thread never ran during the flood: one wake-up waits, with the bounded batch.
  main->drain();
  EXPECT_EQ(commands.size(), maxCommandsWaiting);
  EXPECT_EQ(input->taken(), maxCommandsWaiting);

  // And it goes on: the next command is taken.
  const Bytes& tap = packets[0];
  ::sendto(fd, tap.data(), tap.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  EXPECT_TRUE(main->pumpUntil([&] { return commands.size() == maxCommandsWaiting + 1; }));
  ::close(fd);
}

}  // namespace
}  // namespace ostinel
