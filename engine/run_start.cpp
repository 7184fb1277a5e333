#include "engine/run_start.h"

#include <cstdio>
#include <utility>

#include "arena/arena.h"
#include "engine/arena_output.h"
#include "engine/osc_output.h"
#include "engine/engine_messages.h"
#include "engine/input_keeper.h"
#include "engine/link_output.h"
#include "tracking/follower.h"
#include "tracking/tracker.h"

namespace ostinel {

namespace {

StartOutcome failure(std::string message) {
  StartOutcome out;
  out.error = std::move(message);
  return out;
}

}  // namespace

StartOutcome prepareRun(const StartRequest& request, const AudioCaptureFactory& captureFactory,
                        const std::shared_ptr<const Clock>& clock) {
  std::shared_ptr<Arena> arena;
  std::optional<double> arenaBpm;
  if (!request.link || !request.host.empty()) {
    arena = std::make_shared<Arena>(request.host, clock);
    arenaBpm = arena->tempo();
    if (!request.link) {
      if (!arenaBpm) return failure(unreachableMessage(request.host));
      if (!isArenaTempo(*arenaBpm)) return failure(outOfRangeMessage(*arenaBpm));
    } else if (arenaBpm && !isArenaTempo(*arenaBpm)) {
      arenaBpm.reset();  // Arena holds nothing usable: it gets the run's tempo instead
    }
  }
  std::shared_ptr<LinkOutput> link;
  std::optional<double> t0 = arenaBpm;
  if (request.link) {
    link = std::make_shared<LinkOutput>(t0.value_or(linkAloneBpm), clock);
    if (!t0) t0 = link->sessionTempoOnceJoined(linkJoinWait);
    if (!t0) t0 = linkAloneBpm;
  }

  auto incoming = std::make_shared<CaptureBuffer>();
  auto input = std::make_unique<InputKeeper>(captureFactory, request.device, incoming);
  const CaptureStart started = input->open();
  if (started.status == CaptureStart::Status::noAudio) return failure(noAudioMessage());
  if (started.status != CaptureStart::Status::ok) return failure(captureFailedMessage(started.detail));
  if (!(started.format.rateHz > 0) || started.format.channels == 0) return failure(noAudioMessage());

  auto tracker = Tracker::create(started.format.rateHz,
                                 Follower(*t0, Follower::defaultLoBpm, request.glideBpmPerSec, request.confirmSec));
  if (!tracker) return failure(captureFailedMessage("no analysis for this rate"));

  StartOutcome out;
  out.startBpm = *t0;
  out.note = arena && !arenaBpm ? arenaMissedNote(request.host) : listeningNote();
  out.parts.tracker = std::move(tracker);
  if (arena) out.parts.outputs.push_back(std::make_shared<ArenaOutput>(std::move(arena), arenaBpm, clock));
  if (link) out.parts.outputs.push_back(std::move(link));
  if (!request.oscTargets.empty()) {
    // First in the list: its resync only queues, so it goes out at the press, not after Arena's trigger.
    auto osc = std::make_shared<OscOutput>(request.oscTargets, clock);
    for (const std::string& skipped : osc->skipped()) std::fprintf(stderr, "%s\n", oscSkippedMessage(skipped).c_str());
    out.parts.outputs.insert(out.parts.outputs.begin(), std::move(osc));
  }
  out.parts.incoming = std::move(incoming);
  out.parts.input = std::move(input);
  return out;
}

}  // namespace ostinel
