#include "engine/run_start.h"

#include <cstdio>
#include <utility>

#include "arena/arena.h"
#include "engine/arena_output.h"
#include "engine/osc_output.h"
#include "engine/engine_messages.h"
#include "engine/input_keeper.h"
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
  auto arena = std::make_shared<Arena>(request.host, clock);
  const std::optional<double> t0 = arena->tempo();
  if (!t0) return failure(unreachableMessage(request.host));
  if (!isArenaTempo(*t0)) return failure(outOfRangeMessage(*t0));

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
  out.parts.tracker = std::move(tracker);
  out.parts.outputs.push_back(std::make_shared<ArenaOutput>(std::move(arena), *t0, clock));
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
