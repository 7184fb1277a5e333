#pragma once
// Which beat of the grid goes out next over OSC, and its place in the bar and bar number.
//
// Threads: one thread at a time (the output's tick); times in seconds on the engine's clock, the
// grid's as heard.

#include <cstdint>
#include <optional>

#include "engine/outputs/output.h"

namespace ostinel {

/// One beat to send; plain value.
struct OscBeat {
  std::uint64_t number = 0;  ///< 1, 2, ...: a new number for each distinct beat, the same while a beat is refined
  HeardSec beatSec;          ///< when the beat is heard
  HeardSec sendSec;          ///< when it should arrive at the targets (the beat less the offset)
  int placeInBar = 1;        ///< 1-4
  int bar = 1;               ///< bars since the run began, the first being 1 (restarted by a resync)
  bool operator==(const OscBeat&) const = default;
};

/// Follows the grid's beats and bars, and picks the beat the sending worker should wait for.
class OscBeats {
 public:
  /// A beat whose send time has passed by more than this is not sent at all, s: a tick
  /// (0.02 s) can find a beat only after its time, and a trigger that late is worse than none.
  static constexpr double lateSec = 0.010;

  /// Beats go out `offsetSec` before they are heard (negative: after).
  explicit OscBeats(double offsetSec) : offsetSec_(offsetSec) {}

  /// Every tick at `now`: counts the bars from the grid's beats, and returns the next beat to
  /// send (none while `offer.onBeat()` is false, or when no beat of the grid is still due).
  /// A beat returned once is never returned again after its send time has come.
  std::optional<OscBeat> offer(HeardSec now, const Offer& offer);
  /// Makes the beat heard at `one` bar 1, beat 1; the bar count goes on from there. Takes
  /// effect at the next offer with a grid.
  void restartBarAt(HeardSec one) { restartOne_ = one; }

 private:
  // Bar number of the grid's latest beat after counting it.
  void count(const HeardGrid& grid);

  double offsetSec_;
  std::optional<HeardSec> restartOne_;
  std::optional<double> latestSec_;     // the grid's latest beat as last counted
  long bar_ = 0;                        // bar number of that beat
  std::optional<OscBeat> handed_;       // the beat last returned
  std::optional<double> committedSec_;  // the latest beat whose send time came after it was returned
  std::uint64_t numbers_ = 0;
};

}  // namespace ostinel
