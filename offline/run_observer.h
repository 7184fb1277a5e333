#pragma once
// A watcher of the offline run: sees every block's outcome without changing the run.

#include <span>

#include "tracking/beat_tracker.h"
#include "tracking/follower.h"
#include "tracking/section_events.h"

namespace ostinel {

/// Receives the offline run's progress, on the run's thread. Optional: the run works without one.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  /// Once, before the first block: the input's sample rate (Hz) and the follower at the start.
  virtual void started(double rateHz, const Follower& follower) = 0;
  /// After an estimate the follower took: its time (s), the estimate folded against the tempo
  /// then held (BPM) and the estimator's confidence. Called before that block's stepped().
  virtual void estimated(double nowSec, double foldedBpm, double conf) = 0;
  /// After a block whose envelope placed beats: those beats, oldest first, as the grid stood
  /// when each was placed (times from the start of the file, s). Called before that block's stepped().
  virtual void placed(std::span<const PlacedBeat> beats) = 0;
  /// After a block that found breakdowns, drops or phrases: those, oldest first (times from the
  /// start of the file, s). Called before that block's stepped().
  virtual void turned(std::span<const SectionEvent> /*events*/) {}
  /// After every block: the time at its end (s) and the follower after the glide.
  virtual void stepped(double nowSec, const Follower& follower) = 0;
};

}  // namespace ostinel
