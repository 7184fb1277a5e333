#pragma once
// The one place that knows the concrete outputs: a start request becomes the run's outputs.
//
// Threads: `makeOutputs` runs on a start worker (or a test) and blocks for Arena's answer (at most
// 5 s) and, with Link on and no tempo from Arena, for the Link session (at most `linkJoinWait`).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "engine/engine_control.h"
#include "engine/outputs/output.h"

namespace ostinel {

/// The outputs of a start, or why it can't start.
struct MadeOutputs {
  std::optional<std::string> error;              ///< set on failure; then nothing else is set
  double startBpm = defaultTempoBpm;             ///< the tempo the run starts from
  bool arenaMissed = false;                      ///< an Arena output that gave no tempo at start (Link on)
  std::vector<std::shared_ptr<Output>> outputs;  ///< in the order they are offered each tick
  std::vector<std::string> skippedTargets;       ///< OSC targets that are not "HOST:PORT", as given
};

/// With Link on and no tempo from Arena, how long a start waits for a Link peer.
inline constexpr std::chrono::milliseconds linkJoinWait{500};

/// Makes the outputs `request` asks for, in the order MIDI, OSC, Arena, Link (MIDI and OSC first: their resync
/// only hands over, so it goes out at the press, not after Arena's trigger; made last, once the start can't fail;
/// MIDI's JACK client opens on the output's own worker, so no start waits for a JACK server). The start
/// tempo is Arena's (it must lie in 20-500 BPM), else with Link on the session's, else 128 BPM. An empty host means
/// no Arena output; with Link off a host's Arena must answer, with Link on an Arena that gives no tempo does not
/// fail the start (its output keeps trying). A request with no output at all is refused. `clock` times writes
/// and health.
MadeOutputs makeOutputs(const StartRequest& request, const std::shared_ptr<const Clock>& clock);

/// Whether `request` asks for any output: Arena's host, Link, a usable OSC target, MIDI clock or the page. Pure.
bool hasAnyOutput(const StartRequest& request);

/// What makes a start's outputs: `makeOutputs`, or a stand-in in tests.
using OutputFactory = std::function<MadeOutputs(const StartRequest&, const std::shared_ptr<const Clock>&)>;

}  // namespace ostinel
