#pragma once
// The blocking half of a start: Arena's tempo, the input and the tracker, made off the main thread.
//
// Threads: `prepareRun` runs on a start worker and blocks for Arena's answer (at most 5 s) and
// the sound server's.

#include <chrono>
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
  bool link = false;                  ///< join the Link session; Arena is then optional
  std::vector<std::string> oscTargets;  ///< "HOST:PORT" texts; empty = no OSC
};

/// A start's outcome: the message of its failure, or a run's parts ready to tick.
struct StartOutcome {
  std::optional<std::string> error;  ///< set on failure; then nothing else is set
  double startBpm = 0;               ///< the tempo the run starts from (Arena's, else Link's, else 128)
  std::string note;                  ///< the note to publish at start
  Run::Parts parts;
};

/// Start tempo with Link on when neither Arena nor a Link peer gives one, BPM.
inline constexpr double linkAloneBpm = 128;
/// With Link on and no tempo from Arena, how long a start waits for a Link peer.
inline constexpr std::chrono::milliseconds linkJoinWait{500};

/// Reads Arena's tempo (it must lie in 20-500 BPM), opens the input through `captureFactory` and
/// builds the tracker and the outputs. With Link on, an empty host means no Arena output, and an
/// Arena without a tempo does not fail the start: the run starts from the Link session's tempo (or
/// 128 alone) and the Arena output keeps trying. `clock` times Arena's writes and the outputs' health.
StartOutcome prepareRun(const StartRequest& request, const AudioCaptureFactory& captureFactory,
                        const std::shared_ptr<const Clock>& clock);

}  // namespace ostinel
