#pragma once
// Keeps the Link session's beats on the music's: small errors nudge the session's tempo for a few
// beats, a large error that stays is forced away.
//
// Threads: one thread at a time (the run's "tempo" thread); pure, fed with readings.

#include <optional>

#include "common/time_base.h"

namespace ostinel {

/// What one tick knows of the phase.
struct PhaseReading {
  bool onBeat = false;    ///< the grid is confident: the session's beats belong on it
  double errorBeats = 0;  ///< the session's phase minus the music's, beats in [-quantum/2, quantum/2)
  HeardSec beatSec;       ///< the grid's latest beat as heard (a new value is a new beat)
  HeardSec nowSec;        ///< the tick's time on the engine's clock
};

/// What the session should do now.
struct PhaseAction {
  double nudge = 0;    ///< tempo to commit relative to the followed one: followed × (1 + nudge)
  bool force = false;  ///< move the session's timeline onto the music's phase now
  bool operator==(const PhaseAction&) const = default;
};

/// The phase controller. Once a beat (at each new grid beat) it sets the nudge that would take the
/// error away over `correctionBeats`, held within `maxNudge`. Corrections start beyond
/// `startBeats` and go on down to `doneBeats`: the grid's own jitter (about a millisecond) does not
/// wobble the peers' tempo, and the slow drift of a followed tempo a few hundredths off the music's
/// is taken back to the grid instead of resting at the edge of a dead band. While the grid is not
/// confident the session runs at the followed tempo and keeps its phase. The run's first confident
/// grid places a timeline that is still a peer's (or Link's own) at once: nothing of ours to keep.
class LinkPhase {
 public:
  /// The largest share by which a nudge moves the tempo from the followed one.
  static constexpr double maxNudge = 0.01;
  /// An error beyond this many beats starts a correction (2 ms at 120 BPM).
  static constexpr double startBeats = 0.004;
  /// A correction goes on until the error is within this many beats (0.5 ms at 120 BPM).
  static constexpr double doneBeats = 0.001;
  /// A nudge takes the error away over this many beats (half of it per beat).
  static constexpr double correctionBeats = 2;
  /// An error above this many beats that stays `forceAfterSec` is forced away.
  static constexpr double forceErrorBeats = 1.0 / 8;
  /// How long a large error must stay before the timeline is forced, s.
  static constexpr double forceAfterSec = 2.0;

  /// Tick thread: the action for this tick's reading.
  PhaseAction step(const PhaseReading& reading);
  /// Tick thread: the timeline was placed anew (a resync or a force): start from a clean slate.
  void restart();

 private:
  double nudge_ = 0;
  bool correcting_ = false;
  std::optional<HeardSec> lastBeatSec_;    // the grid beat the nudge was set at
  std::optional<HeardSec> largeSinceSec_;  // the error has been above forceErrorBeats since
  bool placed_ = false;                    // a confident grid has placed or confirmed the timeline
};

/// The signed distance from `musicPhase` to `sessionPhase` (both in beats modulo `quantum`),
/// wrapped to [-quantum/2, quantum/2): positive when the session is ahead.
double phaseErrorBeats(double sessionPhase, double musicPhase, double quantum);

}  // namespace ostinel
