/*
 * Turns a start request into the parts of a run, or into an outcome whose error says why it can't
 * start. The outputs are made first because they yield the tempo the follower starts from. The
 * input is opened next, since the tracker is built for the sample rate the opened input reports.
 * Any step that fails returns at once, and no tick happens here.
 */
#include "engine/run_start.h"

#include <utility>

#include "engine/engine_messages.h"
#include "engine/input/input_keeper.h"
#include "engine/outputs/make_outputs.h"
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

namespace {

StartOutcome prepare(const StartRequest& request, const AudioCaptureFactory& captureFactory,
                     const OutputFactory& outputFactory, const std::shared_ptr<const Clock>& clock) {
  MadeOutputs made = outputFactory(request, clock);
  if (made.error) return failure(std::move(*made.error));

  // Shared by the keeper and the run: the tick drains the buffer that the captures fill, so both
  // must hold this same one.
  auto incoming = std::make_shared<CaptureBuffer>();
  // The command line and the settings take only channels that parse; anything else is the first.
  const InputChannel channel = parseInputChannel(request.channel).value_or(InputChannel{});
  auto input = std::make_unique<InputKeeper>(captureFactory, request.device, incoming, clock, channel);
  const CaptureStart started = input->open();
  if (started.status == CaptureStart::Status::noAudio) return failure(noAudioMessage());
  if (started.status != CaptureStart::Status::ok) return failure(captureFailedMessage(started.detail));
  // Written as a negation so that a NaN rate is refused along with zero and negative ones.
  if (!(started.format.rateHz > 0) || started.format.channels == 0) return failure(noAudioMessage());
  if (!hasChannel(channel, started.format.channels))
    return failure(missingChannelMessage("That input", channel, started.format.channels));

  Follower follower(made.startBpm, request.loBpm, request.glideBpmPerSec, request.confirmSec);
  // Set before the follower is moved into the tracker below.
  follower.jumpBpm = request.jumpBpm;
  auto tracker = Tracker::create(started.format.rateHz, std::move(follower));
  if (!tracker) return failure(captureFailedMessage("no analysis for this rate"));
  tracker->setAutoRange(request.autoRange);
  tracker->setBarAuto(request.barAuto);

  StartOutcome out;
  out.startBpm = made.startBpm;
  out.note = made.arenaMissed ? arenaMissedNote(request.host) : listeningNote();
  out.skippedTargets = std::move(made.skippedTargets);
  out.parts.tracker = std::move(tracker);
  out.parts.outputs = std::move(made.outputs);
  out.parts.incoming = std::move(incoming);
  out.parts.input = std::move(input);
  // The channel given to the keeper too, so that the run's silent-channel line speaks of the one
  // analysed.
  out.parts.channel = channel;
  return out;
}

}  // namespace

StartOutcome prepareRun(const StartRequest& request, const AudioCaptureFactory& captureFactory,
                        const OutputFactory& outputFactory, const std::shared_ptr<const Clock>& clock) {
  // An exception from any step becomes an ordinary failed outcome, so callers have one error path.
  try {
    return prepare(request, captureFactory, outputFactory, clock);
  } catch (const std::exception& e) {
    return failure(startBrokeMessage(e.what()));
  } catch (...) {
    return failure(startBrokeMessage("unknown error"));
  }
}

}  // namespace ostinel
