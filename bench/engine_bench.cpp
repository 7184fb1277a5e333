// CPU cost of the live engine's 20 ms tick (the tracking step it runs), over a minute of audio.
// Reports the median and 99th percentile of per-tick thread CPU time, for ticks with and without
// an estimate. Arena's network calls are not included: they wait, they do not compute.
// BM_RunTickAndBeatTracker times the whole `Run::tick` and, apart, a second beat tracker fed the
// same values and tempo each tick: the tracker's share of the tick, and the tick without it.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "analysis/onsets.h"
#include "engine/run.h"
#include "tools/demo_track/groove.h"
#include "tracking/follower.h"
#include "tracking/tracker.h"

namespace {

double threadCpuSec() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(static_cast<double>(v.size() - 1) * p)];
}

void BM_EngineTickOverAMinute(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const std::vector<float> audio = ostinel::synthesizeDemoTrack(rate);
  const auto perTick = static_cast<std::size_t>(rate * ostinel::Run::tickPeriodSec);
  std::vector<double> plain;
  std::vector<double> estimating;
  for (auto _ : state) {
    plain.clear();
    estimating.clear();
    using ostinel::Follower;
    auto tracker = ostinel::Tracker::create(
        rate, Follower(124, Follower::defaultLoBpm, Follower::defaultGlideBpmPerSec, Follower::defaultConfirmSec));
    if (!tracker) {
      state.SkipWithError("no tracker");
      return;
    }
    std::size_t k = 0;
    for (std::size_t pos = 0; pos + perTick <= audio.size() && pos < static_cast<std::size_t>(rate) * 60;
         pos += perTick) {
      const double now = static_cast<double>(++k) * ostinel::Run::tickPeriodSec;
      const double lastEst = tracker->lastEst();
      const double t0 = threadCpuSec();
      tracker->detect(std::span<const float>(audio).subspan(pos, perTick));
      tracker->advance(now, [](ostinel::Follower&, double) {});
      const double dt = threadCpuSec() - t0;
      (tracker->lastEst() != lastEst ? estimating : plain).push_back(dt);
    }
    benchmark::DoNotOptimize(tracker->follower().current);
  }
  state.counters["plain_p50_us"] = percentile(plain, 0.5) * 1e6;
  state.counters["plain_p99_us"] = percentile(plain, 0.99) * 1e6;
  state.counters["est_p50_us"] = percentile(estimating, 0.5) * 1e6;
  state.counters["est_p99_us"] = percentile(estimating, 0.99) * 1e6;
  state.counters["all_p99_us"] = [&] {
    std::vector<double> all = plain;
    all.insert(all.end(), estimating.begin(), estimating.end());
    return percentile(all, 0.99) * 1e6;
  }();
  state.counters["ticks"] = static_cast<double>(plain.size() + estimating.size());
  state.counters["estimates"] = static_cast<double>(estimating.size());
}
BENCHMARK(BM_EngineTickOverAMinute)->Arg(44100)->Arg(48000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Median thread CPU time of an empty interval, s: the clock's own cost inside every interval timed.
double clockCostSec() {
  std::vector<double> empty(1000);
  for (double& e : empty) {
    const double t0 = threadCpuSec();
    e = threadCpuSec() - t0;
  }
  return percentile(empty, 0.5);
}

void BM_RunTickAndBeatTracker(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const std::vector<float> audio = ostinel::synthesizeDemoTrack(rate);
  const auto perTick = static_cast<std::size_t>(rate * ostinel::Run::tickPeriodSec);
  std::vector<double> ticks;
  std::vector<double> beats;            // the second tracker's time in each tick
  std::vector<double> without;          // each tick less its tracker's time
  bool same = true;                     // the second tracker's grid is the run's after every tick
  const double clock = clockCostSec();  // taken off each interval: the tracker's is a few values' work
  for (auto _ : state) {
    ticks.clear();
    beats.clear();
    without.clear();
    auto tracker = ostinel::Tracker::create(rate, ostinel::Follower(124, ostinel::Follower::defaultLoBpm, 0.5, 8));
    auto onsets = ostinel::Onsets::create(rate);
    if (!tracker || !onsets) {
      state.SkipWithError("no tracker");
      return;
    }
    ostinel::BeatTracker twin(onsets->fps(), -ostinel::Tracker::onsetLagSec);
    auto incoming = std::make_shared<ostinel::CaptureBuffer>();
    ostinel::Run::Parts parts;
    parts.tracker = std::move(tracker);
    parts.incoming = incoming;
    ostinel::Run run(std::move(parts), nullptr, [](ostinel::TickReport r) { benchmark::DoNotOptimize(r); });
    std::size_t k = 0;
    for (std::size_t pos = 0; pos + perTick <= audio.size() && pos < static_cast<std::size_t>(rate) * 60;
         pos += perTick) {
      const std::span<const float> block = std::span<const float>(audio).subspan(pos, perTick);
      const double bpm = run.tracker().beatBpm();  // what the run's tracker is fed this tick
      const std::vector<float> values = onsets->push(block);
      const std::vector<float> low(onsets->lowValues().begin(), onsets->lowValues().end());
      incoming->append(block);
      const double t0 = threadCpuSec();
      run.tick(static_cast<double>(++k) * ostinel::Run::tickPeriodSec);
      const double t1 = threadCpuSec();
      for (std::size_t i = 0; i < values.size(); ++i) benchmark::DoNotOptimize(twin.feed(values[i], low[i], bpm));
      const double t2 = threadCpuSec();
      const double tick = std::max(t1 - t0 - clock, 0.0);
      const double beat = std::max(t2 - t1 - clock, 0.0);
      ticks.push_back(tick);
      beats.push_back(beat);
      without.push_back(tick - beat);
      // The run's 1 may have moved to the music's (the downbeat); the beats are the twin's.
      const ostinel::BeatGridAt<double>& g = twin.grid();
      ostinel::BeatGrid grid = run.tracker().beatGrid();
      grid.placeInBar = g.placeInBar;
      same = same && ostinel::retimed(g, ostinel::sampleAt(g.lastBeatSec), ostinel::sampleAt(g.nextBeatSec)) == grid;
    }
  }
  if (!same) state.SkipWithError("the second tracker left the run's grid: the figures do not hold");
  double tickSum = 0;
  double beatSum = 0;
  for (double t : ticks) tickSum += t;
  for (double t : beats) beatSum += t;
  state.counters["tick_p50_us"] = percentile(ticks, 0.5) * 1e6;
  state.counters["tick_p99_us"] = percentile(ticks, 0.99) * 1e6;
  state.counters["tick_less_beats_p99_us"] = percentile(without, 0.99) * 1e6;
  state.counters["beats_p99_us"] = percentile(beats, 0.99) * 1e6;
  state.counters["beats_share_pct"] = tickSum > 0 ? 100 * beatSum / tickSum : 0;
  state.counters["clock_us"] = clock * 1e6;
}
BENCHMARK(BM_RunTickAndBeatTracker)->Arg(44100)->Arg(48000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
