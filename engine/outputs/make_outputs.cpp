#include "engine/outputs/make_outputs.h"

#include <utility>

#include "arena/arena.h"
#include "common/authority.h"
#include "common/osc_targets.h"
#include "common/tempo_rules.h"
#include "engine/engine_messages.h"
#include "engine/outputs/arena_output.h"
#include "engine/outputs/link_output.h"
#include "engine/outputs/midi_clock_output.h"
#include "engine/outputs/osc_output.h"

namespace ostinel {

namespace {

MadeOutputs failure(std::string message) {
  MadeOutputs out;
  out.error = std::move(message);
  return out;
}

}  // namespace

bool hasAnyOutput(const StartRequest& request) {
  return !request.host.empty() || request.link || request.midi || request.page ||
         !parseOscTargets(request.oscTargets).valid.empty();
}

MadeOutputs makeOutputs(const StartRequest& request, const std::shared_ptr<const Clock>& clock) {
  MadeOutputs out;

  const std::size_t oscCount = parseOscTargets(request.oscTargets).valid.size();
  if (oscCount > OscOutput::maxTargets) return failure(tooManyOscTargetsMessage(oscCount, OscOutput::maxTargets));
  // A host that can't be an address reaches nothing: say so rather than run without Arena.
  if (!request.host.empty() && !isValidAuthority(request.host)) return failure(invalidHostMessage(request.host));
  if (!hasAnyOutput(request)) return failure(noOutputsMessage());
  std::optional<double> startBpm;
  if (!request.host.empty()) {
    auto arena = std::make_shared<Arena>(request.host, clock);
    std::optional<double> arenaBpm = arena->tempo();
    // Arena alone carries the run's tempo: without it (and without Link's session) the run would
    // send nothing anyone asked for.
    if (!request.link) {
      if (!arenaBpm) return failure(unreachableMessage(request.host));
      if (!isUsableTempo(*arenaBpm)) return failure(outOfRangeMessage(*arenaBpm));
    } else if (arenaBpm && !isUsableTempo(*arenaBpm)) {
      arenaBpm.reset();  // Arena holds nothing usable: it gets the run's tempo instead
    }
    out.arenaMissed = !arenaBpm;
    startBpm = arenaBpm;
    out.outputs.push_back(std::make_shared<ArenaOutput>(std::move(arena), arenaBpm, clock));
  }

  if (request.link) {
    auto link = std::make_shared<LinkOutput>(startBpm.value_or(defaultTempoBpm), clock, request.linkOffsetMs);
    if (!startBpm) startBpm = link->sessionTempoOnceJoined(linkJoinWait);
    out.outputs.push_back(std::move(link));
  }

  if (!request.oscTargets.empty()) {
    auto osc = std::make_shared<OscOutput>(request.oscTargets, clock, request.oscOffsetMs);
    out.skippedTargets = osc->skipped();
    out.outputs.insert(out.outputs.begin(), std::move(osc));
  }
  if (request.midi) {
    // Its resync only hands over, like OSC's; its client opens on its own worker.
    out.outputs.insert(out.outputs.begin(),
                       std::make_shared<MidiClockOutput>(request.midiPorts, clock, request.midiOffsetMs));
  }
  out.startBpm = startBpm.value_or(defaultTempoBpm);
  return out;
}

}  // namespace ostinel
