// The live engine's run as the program builds it (real capture, Arena over HTTP), measured:
// gaps between ticks and between publications, CPU time of each tick, whole-process CPU.
// Run by bench/engine_live.sh, which provides a private PulseAudio daemon playing a groove into a
// null sink and an arena_double process.
//   engine_live_probe HOST SECONDS DEVICE_NAME [answering|stalled|all [OSC_TARGETS]]
// "stalled" tells the double to stall (accept, read, never answer) once the run has started.
// "all" turns every output on: Arena answering, Link (run it inside a network namespace of its
// own) and OSC_TARGETS (default 8) OSC targets on loopback ports, beats included.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "arena/arena.h"
#include "engine/input/input_device.h"
#include "engine/outputs/output.h"
#include "engine/run.h"
#include "engine/run_start.h"

namespace {

using WallClock = std::chrono::steady_clock;

double threadCpuSec() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double processCpuSec() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(static_cast<double>(v.size() - 1) * p)];
}

double largestGapSec(const std::vector<WallClock::time_point>& t) {
  double gap = 0;
  for (std::size_t i = 1; i < t.size(); ++i)
    gap = std::max(gap, std::chrono::duration<double>(t[i] - t[i - 1]).count());
  return gap;
}

// Notes each tick's time and the tick thread's CPU since the previous tick.
class TickMeter final : public ostinel::Output {
 public:
  ostinel::OutputKind kind() const override { return ostinel::OutputKind::osc; }
  std::string name() const override { return "Meter"; }
  void offer(const ostinel::Offer& offer) override {
    if (offer.onBeat()) {
      if (onBeatTicks++ == 0) {
        firstOnBeatCpuSec = processCpuSec();
        firstOnBeat = WallClock::now();
      }
    }
    const double cpu = threadCpuSec();
    if (!ticks.empty()) cpuPerTick.push_back(cpu - lastCpu_);
    lastCpu_ = cpu;
    ticks.push_back(WallClock::now());
  }
  void resync(const ostinel::ResyncPoint&) override {}
  void stop() override {}

  std::vector<WallClock::time_point> ticks;  // tick thread only, read after the run
  std::vector<double> cpuPerTick;
  std::size_t onBeatTicks = 0;   // ticks whose offer let beats go out
  double firstOnBeatCpuSec = 0;  // process CPU at the first of them, s
  WallClock::time_point firstOnBeat;

 private:
  double lastCpu_ = 0;
};

// The main thread's side of the publications: a queue this thread drains.
class MainQueue {
 public:
  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }
  void runUntil(WallClock::time_point deadline) {
    std::unique_lock lock(mutex_);
    while (WallClock::now() < deadline) {
      cv_.wait_until(lock, deadline, [this] { return !queue_.empty(); });
      while (!queue_.empty()) {
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        fn();
        lock.lock();
      }
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: engine_live_probe HOST SECONDS DEVICE_NAME [answering|stalled|all [OSC_TARGETS]]\n");
    return 2;
  }
  const std::string host = argv[1];
  const double seconds = std::atof(argv[2]);
  const bool stalled = argc > 4 && std::string(argv[4]) == "stalled";
  const bool all = argc > 4 && std::string(argv[4]) == "all";
  const int oscTargets = all ? (argc > 5 ? std::atoi(argv[5]) : 8) : 0;
  std::optional<ostinel::InputDevice> device;
  for (const auto& d : ostinel::inputDevices())
    if (d.name == argv[3]) device = d;
  if (!device) {
    std::fprintf(stderr, "engine_live_probe: no input named %s\n", argv[3]);
    return 1;
  }

  auto clock = std::make_shared<ostinel::SteadyClock>();
  ostinel::StartRequest request{.device = device, .host = host};
  if (all) {
    request.link = true;
    // Loopback ports nobody listens on: sending costs the same.
    for (int k = 0; k < oscTargets; ++k) request.oscTargets.push_back("127.0.0.1:" + std::to_string(47000 + k));
  }
  ostinel::StartOutcome start = ostinel::prepareRun(request, ostinel::makePulseCapture, ostinel::makeOutputs, clock);
  if (start.error) {
    std::fprintf(stderr, "engine_live_probe: %s\n", start.error->c_str());
    return 1;
  }
  auto meter = std::make_shared<TickMeter>();
  start.parts.outputs.push_back(meter);

  MainQueue mainQueue;
  std::vector<WallClock::time_point> publications;  // main thread only
  bool everSilent = false;
  auto run = std::make_unique<ostinel::Run>(std::move(start.parts), clock, [&](ostinel::TickReport r) {
    bool silent = false;
    for (const ostinel::OutputStatus& o : r.outputs)
      silent = silent || (o.kind == ostinel::OutputKind::arena && o.state != ostinel::OutputState::ok);
    mainQueue.post([&, silent] {
      publications.push_back(WallClock::now());
      everSilent = everSilent || silent;
    });
  });
  if (stalled) {
    ostinel::Arena control(host);
    ostinel::HttpRequest r;
    r.url = "http://" + host + "/double/fault";
    r.method = "POST";
    r.body = "stall";
    if (!control.exchange(r)) {
      std::fprintf(stderr, "engine_live_probe: the double did not take the stall\n");
      return 1;
    }
  }

  const auto wall0 = WallClock::now();
  const double cpu0 = processCpuSec();
  run->startTicking();
  mainQueue.runUntil(wall0 + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(seconds)));
  const double cpu = processCpuSec() - cpu0;
  const double wall = std::chrono::duration<double>(WallClock::now() - wall0).count();
  run.reset();

  const std::string mode = all ? "Arena, Link and " + std::to_string(oscTargets) + " OSC targets"
                               : (stalled ? "Arena stalled" : "Arena answering");
  std::printf("%s %.1f s: %zu ticks, largest gap %.1f ms; %zu publications, largest gap %.1f ms%s\n", mode.c_str(),
              wall, meter->ticks.size(), largestGapSec(meter->ticks) * 1e3, publications.size(),
              largestGapSec(publications) * 1e3,
              stalled ? (everSilent ? "; shown as silent" : "; NEVER shown as silent") : "");
  std::printf("  tick CPU p50 %.3f ms, p99 %.3f ms, max %.3f ms; process CPU %.2f s = %.2f%% of one core\n",
              percentile(meter->cpuPerTick, 0.5) * 1e3, percentile(meter->cpuPerTick, 0.99) * 1e3,
              percentile(meter->cpuPerTick, 1.0) * 1e3, cpu, 100.0 * cpu / wall);
  if (all && meter->onBeatTicks > 0) {
    const double beatWall = std::chrono::duration<double>(WallClock::now() - meter->firstOnBeat).count();
    std::printf(
        "  beats flowing from %.1f s on, on %.0f%% of the ticks since; process CPU since then %.2f%% of one core\n",
        std::chrono::duration<double>(meter->firstOnBeat - wall0).count(),
        100.0 * static_cast<double>(meter->onBeatTicks) /
            static_cast<double>(std::max<std::ptrdiff_t>(
                1,
                meter->ticks.end() - std::lower_bound(meter->ticks.begin(), meter->ticks.end(), meter->firstOnBeat))),
        100.0 * (cpu0 + cpu - meter->firstOnBeatCpuSec) / beatWall);
  } else if (all) {
    std::printf("  beats never flowed: the grid was not confident while locked\n");
  }
  return 0;
}
