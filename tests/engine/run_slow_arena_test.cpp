// A run against an Arena double that answers only after 1.5 s, on the wall clock: the ticks, the
// publications and the write throttle must not notice.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "arena/arena.h"
#include "common/worker_threads.h"
#include "engine/outputs/arena_output.h"
#include "engine/run.h"
#include "tools/arena_double/arena_double.h"
#include "tracking/tracker.h"

namespace ostinel {
namespace {

using WallClock = std::chrono::steady_clock;

double secondsBetween(WallClock::time_point a, WallClock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double largestGap(const std::vector<WallClock::time_point>& times) {
  double gap = 0;
  for (std::size_t i = 1; i < times.size(); ++i) gap = std::max(gap, secondsBetween(times[i - 1], times[i]));
  return gap;
}

/// An output that notes when each tick offered it a tempo.
class TickRecorder final : public Output {
 public:
  OutputKind kind() const override { return OutputKind::osc; }
  std::string name() const override { return "Recorder"; }
  void offer(const Offer&) override { ticks.push_back(WallClock::now()); }  // tick thread only
  void resync(const ResyncPoint&) override {}
  void stop() override {}
  std::vector<WallClock::time_point> ticks;  // read once the run is gone
};

TEST(RunWithSlowArena, TicksKeepTheirPacePublicationsKeepComingAndWritesStayThrottled) {
  ArenaDouble::Options options;
  options.tempo = 120;
  ArenaDouble arena(options);
  ASSERT_TRUE(arena.ok());
  arena.setDelay(1.5);

  auto clock = std::make_shared<SteadyClock>();
  Run::Parts parts;
  parts.tracker = Tracker::create(8000, Follower(120, 96, 2.0, 8));
  ASSERT_TRUE(parts.tracker);
  parts.tracker->follower().target = 130;  // a glide of 2 BPM/s: a new value to write every tick
  auto recorder = std::make_shared<TickRecorder>();
  parts.outputs = {std::make_shared<ArenaOutput>(std::make_shared<Arena>(arena.host(), clock), 120, clock), recorder};

  std::mutex mutex;
  std::vector<WallClock::time_point> publications;
  std::vector<bool> answering;
  auto run = std::make_unique<ostinel::Run>(std::move(parts), clock, [&](TickReport r) {
    std::lock_guard lock(mutex);
    publications.push_back(WallClock::now());
    answering.push_back(r.outputs.at(0).state == OutputState::ok);
  });
  const auto began = WallClock::now();
  run->startTicking();
  // Each write waits for the read before it: two slow writes and the start of a third read.
  std::this_thread::sleep_for(std::chrono::milliseconds(7000));
  run.reset();
  const double ranSec = secondsBetween(began, WallClock::now());

  // Ticks: every 20 ms all along. The worker is blocked all along; the bound leaves room for a busy machine
  // (the benchmark gives the figure).
  ASSERT_GE(recorder->ticks.size(), static_cast<std::size_t>(ranSec / ostinel::Run::tickPeriodSec * 0.7));
  EXPECT_LT(largestGap(recorder->ticks), 0.5);
  // Publications: about ten a second all along, showing Arena as silent while a write waits.
  std::lock_guard lock(mutex);
  EXPECT_GE(publications.size(), static_cast<std::size_t>(ranSec * 10 * 0.7));
  EXPECT_LT(largestGap(publications), 0.6);
  EXPECT_NE(std::find(answering.begin(), answering.end(), false), answering.end());

  // Writes: each one waits 1.5 s for its answer, the next follows its read with the newest tempo.
  std::vector<double> writeTimes;
  for (const DoubleRequest& r : arena.requests())
    if (r.method == "PUT") writeTimes.push_back(r.atSec);
  ASSERT_GE(writeTimes.size(), 2u);
  for (std::size_t i = 1; i < writeTimes.size(); ++i) EXPECT_GE(writeTimes[i] - writeTimes[i - 1], 0.1) << i;
  const std::vector<double> puts = arena.puts();
  ASSERT_GE(puts.size(), 2u);
  EXPECT_GT(puts[1] - puts[0], 4.0);  // not the next step of the glide: the newest, 3 s later
  // The worker left waiting for its answer must end before the process does (its TLS library).
  EXPECT_TRUE(WorkerThreads::waitForStrays(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace ostinel
