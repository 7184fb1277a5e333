#pragma once
// The program's time bases, each a std::chrono time point on a clock of its own, so that a time on
// one base handed where another is wanted does not compile. Spans between two times (a beat period,
// an offset) are `Seconds` on any base; a time point plus `Seconds` stays on its base.
//
// - Heard time (`HeardSec`): seconds on the engine's clock (`Clock::nowSec`) when the sound reached
//   the input. Everything the run hands on (offers, reports, resync points, commands) is heard time.
// - Sample time (`SampleSec`): seconds on one run's count of samples taken over its rate; where the
//   tracker places its beats. `HeardTime` (engine/input/heard_time.h) maps one onto the other.
// - The run's clock: seconds since the run began, on which the tracker steps (a live run's ticks, a
//   file's own time offline); plain seconds, read only by the run and the tracker's steps.
//
// Threads: types and pure functions only, any thread.

#include <chrono>
#include <ratio>

namespace ostinel {

/// A span of time, seconds; the same on every base.
using Seconds = std::chrono::duration<double>;

/// The clock of heard time: a tag only (no `now`; the engine's clock is read through `Clock`).
struct HeardClock {
  using rep = double;
  using period = std::ratio<1>;
  using duration = Seconds;
  using time_point = std::chrono::time_point<HeardClock>;
  static constexpr bool is_steady = true;
};

/// The clock of sample time: a tag only (a run's samples count it).
struct SampleClock {
  using rep = double;
  using period = std::ratio<1>;
  using duration = Seconds;
  using time_point = std::chrono::time_point<SampleClock>;
  static constexpr bool is_steady = true;
};

/// When a sound reached the input, seconds on the engine's clock.
using HeardSec = HeardClock::time_point;
/// A time on a run's sample count, seconds.
using SampleSec = SampleClock::time_point;

/// The heard time `sec` seconds on the engine's clock (a reading of `Clock::nowSec`).
constexpr HeardSec heardAt(double sec) { return HeardSec{Seconds{sec}}; }
/// The sample time `sec` seconds into a run's sample count.
constexpr SampleSec sampleAt(double sec) { return SampleSec{Seconds{sec}}; }
/// A time's seconds on its own base, for arithmetic inside an algorithm.
template <class Base>
constexpr double secondsOf(std::chrono::time_point<Base, Seconds> at) {
  return at.time_since_epoch().count();
}

}  // namespace ostinel
