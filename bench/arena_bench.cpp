// Round trip of a tempo write (`Arena::writeTempo`, one PUT), to the Arena test double on loopback, and how many TCP
// connections the double saw for the thousand writes (the goal: one, and a sub-millisecond median).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "arena/arena.h"
#include "tools/arena_double/arena_double.h"

namespace {

// Every reading is a quarter second after the last, so the time throttle never holds a write.
class SteppingClock final : public ostinel::Clock {
 public:
  double nowSec() const override { return now_.fetch_add(0.25) + 0.25; }

 private:
  mutable std::atomic<double> now_{0.0};
};

void BM_PutRoundTrip(benchmark::State& state) {
  ostinel::ArenaDouble server;
  ostinel::Arena arena(server.host(), std::make_shared<SteppingClock>());
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(state.max_iterations));
  int i = 0;
  for (auto _ : state) {
    const double bpm = 120.0 + (i++ % 2);  // alternate so the value throttle never holds a write
    const auto t0 = std::chrono::steady_clock::now();
    arena.writeTempo(bpm);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["writes"] = static_cast<double>(server.puts().size());
  state.counters["connections"] = server.connectionCount();
}
BENCHMARK(BM_PutRoundTrip)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
