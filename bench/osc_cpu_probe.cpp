// CPU of the OSC output with many targets: a 20 ms tick offering a gliding tempo for a while, the
// process's CPU time over the wall time. Usage: osc_cpu_probe TARGETS SECONDS
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/outputs/osc_output.h"

namespace {

double cpuSec() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  std::vector<std::string> targets;
  // Loopback ports nobody listens on: the datagrams are sent and dropped by the kernel.
  for (int i = 0; i < count; ++i) targets.push_back("127.0.0.1:" + std::to_string(40000 + i));
  auto clock = std::make_shared<ostinel::SteadyClock>();
  ostinel::OscOutput out(targets, clock);

  const auto period = std::chrono::milliseconds(20);
  const double cpu0 = cpuSec();
  const auto t0 = std::chrono::steady_clock::now();
  auto deadline = t0;
  double bpm = 120;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds)) {
    // A glide for the first half, then still: both send rules are exercised.
    if (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds / 2)) bpm += 0.01;
    out.offer({bpm, ostinel::FollowState::glide});
    deadline += period;
    std::this_thread::sleep_until(deadline);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("targets=%d seconds=%.1f cpu=%.2f%% of one core\n", count, wall, 100.0 * (cpuSec() - cpu0) / wall);
  return 0;
}
