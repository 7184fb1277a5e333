// Cost of the beat tracker per envelope value, and the offline tracking step over a minute of
// the beat material with and without it (the difference is the tracker's share of the step).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <span>
#include <vector>

#include "analysis/onsets.h"
#include "tools/beat_material/beat_material.h"
#include "tracking/beat_tracker.h"

namespace {

const ostinel::Material& piece() {
  static const ostinel::Material m = [] {
    for (const auto& recipe : ostinel::beatMaterialList()) {
      if (recipe.name == "noisy_48k") return ostinel::renderMaterial(recipe);
    }
    return ostinel::Material{};
  }();
  return m;
}

const std::vector<float>& envelope() {
  static const std::vector<float> env = [] {
    auto onsets = ostinel::Onsets::create(piece().recipe.rateHz);
    return onsets ? onsets->push(piece().samples) : std::vector<float>{};
  }();
  return env;
}

// Per envelope value: a minute of values through the tracker, the cost divided by their count.
void BM_BeatTrackerPerValue(benchmark::State& state) {
  const std::vector<float>& env = envelope();
  const double fps = piece().recipe.rateHz / 256.0;
  int beats = 0;
  for (auto _ : state) {
    ostinel::BeatTracker bt(fps, 0);
    for (float v : env) beats += bt.feed(v, 132).has_value();
    benchmark::DoNotOptimize(bt.grid());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * env.size()));
  state.counters["ns_per_value"] = benchmark::Counter(static_cast<double>(state.iterations() * env.size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["beats"] = static_cast<double>(beats) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BeatTrackerPerValue)->Unit(benchmark::kMillisecond);

// The onset detector over the same minute: the bulk of every tick's work, for scale.
void BM_OnsetsPerValue(benchmark::State& state) {
  const auto& m = piece();
  for (auto _ : state) {
    auto onsets = ostinel::Onsets::create(m.recipe.rateHz);
    benchmark::DoNotOptimize(onsets->push(m.samples));
  }
  state.counters["ns_per_value"] = benchmark::Counter(static_cast<double>(state.iterations() * envelope().size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OnsetsPerValue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
