#pragma once
// The blocking half of a start: Arena's tempo, the input and the tracker, made off the main thread.
//
// Threads: `prepareRun` runs on a start worker and blocks for Arena's answer (at most 5 s) and
// the sound server's.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/audio_capture.h"
#include "engine/input_device.h"
#include "engine/run.h"
#include "tracking/follower.h"

namespace ostinel {

/// What the user asked to start with.
struct StartRequest {
  std::optional<InputDevice> device;  ///< none = the default input
  std::string host;                   ///< Arena's host text as typed
  double glideBpmPerSec = 0.5;
  double confirmSec = 8.0;
  std::vector<std::string> oscTargets;  ///< "HOST:PORT" texts; empty = no OSC
};

/// A start's outcome: the message of its failure, or a run's parts ready to tick.
struct StartOutcome {
  std::optional<std::string> error;  ///< set on failure; then nothing else is set
  double startBpm = 0;               ///< Arena's tempo at start
  Run::Parts parts;
};


/// Reads Arena's tempo (it must lie in 20-500 BPM), opens the input through `captureFactory` and
/// builds the tracker and the outputs. `clock` times Arena's writes and health.
StartOutcome prepareRun(const StartRequest& request, const AudioCaptureFactory& captureFactory,
                        const std::shared_ptr<const Clock>& clock);

}  // namespace ostinel
