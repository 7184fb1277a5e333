#pragma once
// The blocking half of a start: the outputs (Arena's tempo), the input and the tracker, made off
// the main thread.
//
// Threads: `prepareRun` runs on a start worker and blocks for Arena's answer (at most 5 s) and
// the sound server's.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "engine/engine_control.h"
#include "engine/input/audio_capture.h"
#include "engine/outputs/make_outputs.h"
#include "engine/run.h"

namespace ostinel {

/// A start's outcome: the message of its failure, or a run's parts ready to tick.
struct StartOutcome {
  std::optional<std::string> error;         ///< set on failure; then nothing else is set
  double startBpm = 0;                      ///< the tempo the run starts from (Arena's, else Link's, else 128)
  std::string note;                         ///< the note to publish at start
  std::vector<std::string> skippedTargets;  ///< OSC targets that are not "HOST:PORT", as given
  Run::Parts parts;
};

/// Makes the outputs through `outputFactory`, opens the input through `captureFactory` and builds
/// the tracker. `clock` times Arena's writes and the outputs' health. Anything that throws on the
/// way (no memory, no more threads) is a start failure with its message.
StartOutcome prepareRun(const StartRequest& request, const AudioCaptureFactory& captureFactory,
                        const OutputFactory& outputFactory, const std::shared_ptr<const Clock>& clock);

}  // namespace ostinel
