// Onset detector and tempo estimator timings, with the detector's cost per frame printed as a
// ratio to the bare FFTW transform it is built on, both measured in this run.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/onsets.h"
#include "analysis/tempo_estimate.h"

namespace {

// The fixed seed makes the sequence repeat from run to run, so timings compare the same input.
// Values lie in [-1, 1).
std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}

// The bare transform: a 2048-point r2c plan with the detector's flags.
void BM_FftwR2c2048(benchmark::State& state) {
  float* in = fftwf_alloc_real(2048);
  // A real transform of 2048 points yields 2048 / 2 + 1 = 1025 complex bins.
  fftwf_complex* out = fftwf_alloc_complex(1025);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(2048, in, out, FFTW_ESTIMATE);
  const auto frame = noise(2048, 1);
  std::copy(frame.begin(), frame.end(), in);
  for (auto _ : state) {
    fftwf_execute(plan);
    // Publishing the pointer and then clobbering memory makes the compiler treat each transform's
    // output as read, so no execution can be dropped.
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(BM_FftwR2c2048);

// One push of one hop of samples: exactly one frame each iteration.
void BM_OnsetsPushFrame(benchmark::State& state) {
  auto onsets = ostinel::Onsets::create(static_cast<double>(state.range(0)));
  if (!onsets) {
    state.SkipWithError("no FFT plan");
    return;
  }
  const auto hop = static_cast<std::size_t>(onsets->hop());
  // A whole number of hops, so the offset wraps to exactly 0 after 64 pushes and the subspan never
  // runs past the end.
  const auto signal = noise(hop * 64, 2);
  std::size_t at = 0;
  for (auto _ : state) {
    auto v = onsets->push(std::span<const float>(signal).subspan(at, hop));
    benchmark::DoNotOptimize(v.data());
    at = (at + hop) % signal.size();
  }
}
BENCHMARK(BM_OnsetsPushFrame)->Arg(44100)->Arg(48000);

// CPU time of the calling thread only, in nanoseconds; time spent waiting for a core is not
// counted. Only differences between two readings are meaningful.
double threadCpuNanos() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// The same comparison interleaved in batches of 32 frames, on this thread's CPU clock, so that
// a busy machine slows both sides alike.
void BM_PushOverTransform(benchmark::State& state) {
  constexpr int framesPerBatch = 32;
  auto onsets = ostinel::Onsets::create(44100.0);
  float* in = fftwf_alloc_real(2048);
  fftwf_complex* out = fftwf_alloc_complex(1025);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(2048, in, out, FFTW_ESTIMATE);
  // Either failure skips the loop but still reaches the shared clean-up below, so the buffers are
  // freed on this path too.
  if (!onsets || plan == nullptr) {
    state.SkipWithError("no FFT plan");
  } else {
    const auto frame = noise(2048, 1);
    std::copy(frame.begin(), frame.end(), in);
    const auto hop = static_cast<std::size_t>(onsets->hop());
    const auto signal = noise(hop * framesPerBatch, 2);
    double pushNs = 0;
    double fftNs = 0;
    for (auto _ : state) {
      const double t0 = threadCpuNanos();
      for (int k = 0; k < framesPerBatch; ++k) {
        // The signal holds exactly one batch, so each iteration replays the same 32 hops while the
        // detector keeps its state.
        auto v = onsets->push(std::span<const float>(signal).subspan(hop * k, hop));
        benchmark::DoNotOptimize(v.data());
      }
      // This reading both ends the push batch and starts the transform batch, so no time falls
      // between them.
      const double t1 = threadCpuNanos();
      for (int k = 0; k < framesPerBatch; ++k) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
      }
      const double t2 = threadCpuNanos();
      pushNs += t1 - t0;
      fftNs += t2 - t1;
    }
    // Each iteration covers a whole batch: 1000 iterations are 32000 frames.
    const double frames = static_cast<double>(state.iterations()) * framesPerBatch;
    state.counters["push_ns"] = pushNs / frames;
    state.counters["fft_ns"] = fftNs / frames;
    state.counters["ratio"] = pushNs / fftNs;
  }
  if (plan != nullptr) fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(BM_PushOverTransform);

// Twelve seconds of envelope at 44.1 kHz: 2067 values.
void BM_Estimate2067(benchmark::State& state) {
  // 44100 / 256 = 172.265625 values a second, and 12 seconds of that is 2067.19, cut to 2067.
  std::vector<float> env(2067);
  const auto jitter = noise(env.size(), 3);
  for (std::size_t i = 0; i < env.size(); ++i) {
    // A pulse every 86 values is 60 * 172.265625 / 86, about 120.2 BPM. The jitter is shifted to
    // 0..1, so pulses (3 to 4) stand clear of it and no value is negative.
    env[i] = (i % 86 == 0 ? 3.0f : 0.0f) + 0.5f * (jitter[i] + 1.0f);
  }
  for (auto _ : state) {
    auto e = ostinel::estimate(env, 172.265625, 96.0);
    benchmark::DoNotOptimize(e);
  }
  state.SetLabel("2067 values, fps 172.265625, lo 96");
}
BENCHMARK(BM_Estimate2067)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's CPU time per iteration (the median when repeated) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      // Builds the names that printSummary looks up, such as "BM_OnsetsPushFrame/44100".
      std::string key = run.run_name.function_name;
      if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
      // Once a median is stored, a plain run must not overwrite it. Without a median, the last
      // plain run stays.
      if (!aggregate && fromMedian_.count(key) != 0) continue;
      if (aggregate) fromMedian_[key] = true;
      for (const auto& [name, counter] : run.counters) counters_[key + ":" + name] = counter.value;
      // The multipliers are units per second, so a time of 12 in microseconds becomes 12 * 1e9 /
      // 1e6 = 12000 ns.
      nanos_[key] = run.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                    benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printSummary() const {
    const auto fft = nanos_.find("BM_FftwR2c2048");
    for (const char* rate : {"44100", "48000"}) {
      const auto push = nanos_.find(std::string("BM_OnsetsPushFrame/") + rate);
      // A command-line filter or an error can leave either timing out; the line is then skipped.
      if (fft == nanos_.end() || push == nanos_.end()) continue;
      std::printf(
          "Onsets.push per frame at %s Hz (hop 256): %.0f ns = %.2fx the bare transform (%.0f ns); goal <= 2.5x\n",
          rate, push->second, push->second / fft->second, fft->second);
    }
    const auto ratio = counters_.find("BM_PushOverTransform:ratio");
    if (ratio != counters_.end()) {
      // The benchmark sets its three counters together, so finding the ratio means both at() calls
      // succeed.
      std::printf("Interleaved at 44100 Hz: push %.0f ns, transform %.0f ns per frame: %.2fx; goal <= 2.5x\n",
                  counters_.at("BM_PushOverTransform:push_ns"), counters_.at("BM_PushOverTransform:fft_ns"),
                  ratio->second);
    }
    const auto est = nanos_.find("BM_Estimate2067");
    if (est != nanos_.end()) {
      std::printf("estimate over 2067 values: %.1f us = %.3f of 1 ms\n", est->second / 1000.0, est->second / 1e6);
    }
  }

 private:
  std::map<std::string, double> nanos_;
  std::map<std::string, double> counters_;
  std::map<std::string, bool> fromMedian_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the run, since the reporter's maps are filled only as results are reported.
  reporter.printSummary();
  benchmark::Shutdown();
  return 0;
}
