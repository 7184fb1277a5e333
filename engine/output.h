#pragma once
// Where the followed tempo goes: Arena today; each output does its network work off the tick.
//
// Threads: `offer`, `lookForHandChange`, `takeHandChange` and `health` run on the run's "tempo" thread and return at
// once; `resync` runs on the engine's resync thread and may block; construction, `stop` and
// destruction happen on the main thread or a start worker and never wait for the network.

#include <optional>
#include <string>

#include "engine/output_health.h"
#include "tracking/follower.h"

namespace ostinel {

/// One destination of the followed tempo.
class Output {
 public:
  virtual ~Output() = default;
  /// Name shown with its health ("Arena"); any thread.
  virtual std::string name() const = 0;
  /// Tick thread, every tick: the follower's current tempo (BPM) and state. Never blocks.
  virtual void offer(double bpm, FollowState state) = 0;
  /// Tick thread, once between two estimates (shortly before the next is due): asks the
  /// output to look for a tempo set by hand at its end. Never blocks.
  virtual void lookForHandChange() = 0;
  /// Tick thread, at each estimate before the pulse: a tempo set by hand at this output's end that
  /// a look found since the last call (BPM), or none. Never blocks.
  virtual std::optional<double> takeHandChange() = 0;
  /// Tick thread: how the far end is doing now. Never blocks.
  virtual OutputHealth health() const = 0;
  /// Resync thread: lines the far end's bar up with the music now; may block a few seconds.
  virtual void resync() = 0;
  /// Main thread, when its run ends: no more offers come; what waits is dropped and the network
  /// work ends after the exchange in flight. `resync` still works afterwards. Never blocks.
  virtual void stop() = 0;
};

}  // namespace ostinel
