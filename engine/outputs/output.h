#pragma once
// Where the followed tempo goes: Arena, the Link session, OSC targets; each output does its network work off the tick.
//
// Adding an output: one class implementing `Output` (a one-way output writes only `kind`, `name`,
// `offer`, `resync` and `stop`) and its test, one block in `makeOutputs`, one field in
// `StartRequest` and one setting.
//
// Threads: `offer`, `lookForHandChange`, `takeHandChange` and `status` run on the run's "tempo" thread and
// return at once; `resync` runs on the engine's resync thread and may block; construction, `stop` and
// destruction happen on the main thread or a start worker and never wait for the network.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/input_channel.h"
#include "engine/outputs/output_status.h"
#include "engine/outputs/resync_point.h"
#include "tracking/beat_tracker.h"
#include "tracking/follower.h"
#include "tracking/tracker.h"

namespace ostinel {

/// A tempo set by hand at an output's far end.
struct HandChange {
  double bpm = 0;      ///< the tempo found there, BPM
  double seenSec = 0;  ///< when it was found, seconds on the output's clock (the later of two wins)
  bool operator==(const HandChange&) const = default;
};

/// What every output is offered each tick.
struct Offer {
  double bpm = 0;  ///< the follower's current tempo, BPM
  FollowState state = FollowState::hold;
  HeardGrid beat;                   ///< the beat grid as heard
  bool noSignal = false;            ///< no signal arrives at the input (the follower holds meanwhile)
  double levelDbfs = floorDbfs;     ///< the input's peak over the last second, dBFS
  std::vector<SectionEvent> turns;  ///< breakdowns, drops and phrases found since the last offer, oldest first
                                    ///< (their times are the tracker's sample time: outputs read their bars)
  /// Whether the show's beats may be placed on `beat` now (a confident grid while locked).
  bool onBeat() const { return beatUsable(beat, state); }
};

/// One destination of the followed tempo.
class Output {
 public:
  virtual ~Output() = default;
  /// Which output this is; any thread.
  virtual OutputKind kind() const = 0;
  /// Name shown with its status ("Arena"); any thread.
  virtual std::string name() const = 0;
  /// Tick thread, every tick: the follower's current tempo and state, and the beat grid. Never blocks.
  virtual void offer(const Offer& offer) = 0;
  /// Tick thread, once between two estimates (shortly before the next is due): asks the
  /// output to look for a tempo set by hand at its end. Never blocks.
  virtual void lookForHandChange() {}
  /// Tick thread, at each estimate before the pulse: a tempo set by hand at this output's end that
  /// was found since the last call, or none. Never blocks.
  virtual std::optional<HandChange> takeHandChange() { return std::nullopt; }
  /// Tick thread: what the output is doing now, in the one shape every reader takes (by default
  /// "ok" with nothing to say). Never blocks.
  virtual OutputStatus status() const { return {kind(), name()}; }
  /// Any thread: the tempo the far end was last given, BPM (as it holds it: rounded, held to the
  /// range); none before the first, or for an output whose far end holds no tempo.
  virtual std::optional<double> leftAtBpm() const { return std::nullopt; }
  /// Resync thread: lines the far end's bar up with the 1 `at` chose (or the press when it chose
  /// none); may block a few seconds.
  virtual void resync(const ResyncPoint& at) = 0;
  /// Main thread, when its run ends: no more offers come; what waits is dropped and the network
  /// work ends after the exchange in flight. `resync` still works afterwards. Never blocks.
  virtual void stop() = 0;
};

}  // namespace ostinel
