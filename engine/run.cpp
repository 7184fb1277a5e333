#include "engine/run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "common/tempo_rules.h"
#include "engine/engine_messages.h"

namespace ostinel {

Run::Run(Parts parts, std::shared_ptr<const Clock> clock, Publish publish)
    : tracker_(std::move(parts.tracker)),
      outputs_(std::move(parts.outputs)),
      incoming_(parts.incoming ? std::move(parts.incoming) : std::make_shared<CaptureBuffer>()),
      input_(std::move(parts.input)),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()),
      publish_(std::move(publish)),
      channelWatch_(parts.channel, tracker_->onsets().rate()) {}

Run::~Run() {
  {
    std::lock_guard lock(stopMutex_);
    stopped_ = true;
  }
  stopCv_.notify_all();
  if (thread_.joinable()) thread_.join();  // a tick is short: it never waits for the network
  input_.reset();
  for (const auto& output : outputs_) output->stop();
}

void Run::mapTime(const CaptureTake& taken, double nowSec) {
  if (chunk_.empty()) return;
  const double rate = tracker_->rateHz();
  const SampleSec end = tracker_->sampleTime();
  if (taken.stamp) {
    stamped_ = true;
    latencySec_ = taken.stamp->latencySec;
    const Seconds before{static_cast<double>(chunk_.size() - taken.stamp->index) / rate};
    heard_.observe(end - before, taken.stamp->heard);
  } else if (!stamped_) {
    heard_.observe(end - Seconds{1 / rate}, heardAt(startSec_ + nowSec));
  }
}

void Run::placeOne(HeardSec heard) {
  std::lock_guard lock(oneMutex_);
  pendingOne_ = heard;
}

void Run::command(const Command& command, HeardSec heard) {
  std::lock_guard lock(oneMutex_);
  if (pendingCommands_.size() < maxPendingCommands)
    pendingCommands_.push_back({command, heard});
  else
    ++droppedCommands_;
}

namespace {

// Who taps: the control, and for the page and OSC the sender's address without the port (a tool
// may send each message from a new one).
std::string tapperOf(const Command& command) {
  std::string from = command.from;
  const std::size_t colon = from.rfind(':');
  const bool bracketed = !from.empty() && from.front() == '[';
  if (command.source == CommandSource::osc && colon != std::string::npos &&
      (bracketed ? colon > 0 && from[colon - 1] == ']' : from.find(':') == colon)) {
    from.erase(colon);
  }
  return std::to_string(static_cast<int>(command.source)) + " " + from;
}

}  // namespace

Run::Tapper& Run::tapper(const Command& command) {
  const std::string key = tapperOf(command);
  auto found = std::find_if(tappers_.begin(), tappers_.end(), [&](const Tapper& t) { return t.key == key; });
  Tapper t = found != tappers_.end() ? std::move(*found) : Tapper{key, {}, {}};
  if (found != tappers_.end()) {
    tappers_.erase(found);
  } else if (tappers_.size() >= maxTappers) {
    tappers_.erase(tappers_.begin());
  }
  tappers_.push_back(std::move(t));
  return tappers_.back();
}

void Run::apply(const Command& command, HeardSec heard) {
  switch (command.kind) {
    case CommandKind::halfTime:
    case CommandKind::doubleTime: {
      const int octaves = command.kind == CommandKind::halfTime ? -1 : 1;
      if (const std::optional<double> bpm = tracker_->shiftOctave(octaves)) {
        notices_.push_back(commandTakenMessage(command, *bpm));
      } else {
        // Names the tempo that would leave the range: the current one, or else the target.
        const TrackerReading r = tracker_->reading();
        const double current = std::ldexp(r.bpm, octaves);
        notices_.push_back(
            refusedOctaveMessage(command, isUsableTempo(current) ? std::ldexp(r.targetBpm, octaves) : current));
      }
      return;
    }
    case CommandKind::setTempo:
      if (!isUsableTempo(command.bpm)) {
        notices_.push_back(ignoredCommandMessage(command, command.bpm));
        return;
      }
      tracker_->setByHand(command.bpm);
      notices_.push_back(commandTakenMessage(command, command.bpm));
      return;
    case CommandKind::tap: {
      Tapper& t = tapper(command);
      // Taps faster than the fastest tempo are no one's hand (a flood, a bouncing switch): dropped unseen.
      if (t.lastTap && heard >= *t.lastTap && heard - *t.lastTap < Seconds{60 / maxTempoBpm}) return;
      t.lastTap = heard;
      const std::optional<TapResult> tapped = t.taps.tap(secondsOf(heard));
      if (!tapped) {
        // The count-in is told; a group past it whose tempo is unusable is not, tap by tap.
        if (t.taps.taps() < TapTempo::minTaps) notices_.push_back(tapCountedMessage(command, t.taps.taps()));
        return;
      }
      tracker_->setByHand(tapped->bpm, heard_.sample(heardAt(tapped->lastTapSec)), tapped->placeInBar);
      notices_.push_back(commandTakenMessage(command, tapped->bpm));
      return;
    }
    case CommandKind::setRange:
      if (command.rangeAuto) {
        tracker_->setAutoRange(true);
      } else {
        tracker_->setFixedRange(command.bpm > 0 ? command.bpm : tracker_->fixedLoBpm());
      }
      notices_.push_back(commandTakenMessage(command, tracker_->reading().loBpm));
      return;
    case CommandKind::setBar:
      tracker_->setBarAuto(command.barAuto);
      notices_.push_back(commandTakenMessage(command, 0));
      return;
    case CommandKind::resync:
    case CommandKind::start:
    case CommandKind::stop: return;
  }
}

// The level and no signal on the run's clock: the time since the last tick with what it took
// (blocks come in their own rhythm, not the tick's), so that a stalled stream is no signal too.
// The silent channel on the samples themselves.
void Run::watchInput(const CaptureTake& taken, double nowSec) {
  const double takenSec = lastTickSec_ ? std::max(0.0, nowSec - *lastTickSec_) : 0.0;
  lastTickSec_ = nowSec;
  switch (signal_.take(takenSec, taken.peak)) {
    case SignalWatch::Change::lost: notices_.emplace_back(noSignalNote); break;
    case SignalWatch::Change::back: notices_.emplace_back(signalBackNote); break;
    case SignalWatch::Change::none: break;
  }
  if (std::optional<std::string> line =
          channelWatch_.take(chunk_.size(), std::span<const float>(taken.channelPeaks.data(), taken.channels))) {
    notices_.push_back(*line);
    silentChannel_ = std::move(line);
  }
}

void Run::tick(double nowSec) {
  const CaptureTake taken = incoming_->take(chunk_);
  const float peak = taken.peak;
  if (input_) input_->poll(nowSec, !chunk_.empty());
  watchInput(taken, nowSec);
  tracker_->detect(chunk_);
  mapTime(taken, nowSec);
  std::optional<HeardSec> one;
  std::vector<TimedCommand> commands;
  std::size_t dropped = 0;
  {
    std::lock_guard lock(oneMutex_);
    one = std::exchange(pendingOne_, std::nullopt);
    commands.swap(pendingCommands_);
    dropped = std::exchange(droppedCommands_, 0);
  }
  if (one) {
    if (const std::optional<SampleSec> at = heard_.sample(*one)) tracker_->resync(*at);
  }
  for (const TimedCommand& c : commands) apply(c.command, c.heard);
  if (dropped > 0) notices_.push_back(droppedCommandsMessage(dropped));
  // The look runs on the outputs' workers while the tick goes on; the estimate takes its result.
  if (!lookAsked_ && tracker_->estimateDueWithin(nowSec, lookLeadSec)) {
    for (const auto& output : outputs_) output->lookForHandChange();
    lookAsked_ = true;
  }
  tracker_->advance(nowSec, [this](Follower& follower, double) {
    lookAsked_ = false;
    // A tempo set by hand at an output's end: the follower carries on from it. Every output is
    // asked, so that each resumes its writes; of two, the one found later wins.
    std::optional<HandChange> latest;
    for (const auto& output : outputs_) {
      const std::optional<HandChange> found = output->takeHandChange();
      if (!found) continue;
      // The one check for every output: a tempo that not every output can carry is no tempo.
      if (!isUsableTempo(found->bpm)) {
        notices_.push_back(ignoredHandChangeMessage(output->name(), found->bpm));
        continue;
      }
      if (!latest || found->seenSec >= latest->seenSec) latest = found;
    }
    // Whatever the follower was doing (gliding, waiting for a jump): it carries on from the user's.
    if (latest) follower.setByHand(latest->bpm);
  });
  // The grid carries what the outputs need: the placed beats are dropped each tick.
  tracker_->takeBeats();
  const TrackerReading now = tracker_->reading();
  const Offer offer{now.bpm,
                    now.state,
                    heard_.heardGrid(tracker_->beatGrid()),
                    signal_.noSignal(),
                    signal_.levelDbfs(),
                    tracker_->takeEvents()};
  for (const SectionEvent& e : offer.turns) notices_.push_back(sectionMessage(e));
  if (!offer.turns.empty()) lastTurn_ = offer.turns.back();
  for (const auto& output : outputs_) output->offer(offer);

  if (nowSec - lastPublish_ >= publishIntervalSec - publishSlackSec) {
    lastPublish_ = nowSec;
    TickReport report{now.bpm, now.state, now.note, peak};
    // The follower holds through no signal as through a quiet part; the note tells them apart
    // (an input that sends nothing at all keeps the tracker's own note).
    if (signal_.noSignal() && !tracker_->starved()) report.note = noSignalNote;
    report.levelDbfs = signal_.levelDbfs();
    report.noSignal = signal_.noSignal();
    report.silentChannel = silentChannel_;
    report.outputs.reserve(outputs_.size());
    for (const auto& output : outputs_) report.outputs.push_back(output->status());
    if (input_) report.inputError = input_->failure();
    report.beat = offer.beat;
    report.inputLatencySec = latencySec_;
    report.rangeAuto = now.autoRange;
    report.rangeLoBpm = now.loBpm;
    report.oneMoves = tracker_->oneMoves();
    report.barAuto = tracker_->barAuto();
    report.lastTurn = lastTurn_;
    last_ = report;
    report.notices = std::exchange(notices_, {});
    if (publish_) publish_(std::move(report));
  }
}

void Run::startTicking() {
  if (thread_.joinable()) return;
  startSec_ = clock_->nowSec();
  thread_ = std::thread([this] { loop(); });
}

// Ticks at absolute 20 ms deadlines; after a late tick the next comes at once and the missed
// periods are not made up.
void Run::loop() {
  using std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(tickPeriodSec));
  auto deadline = steady_clock::now();
  std::unique_lock lock(stopMutex_);
  while (!stopped_) {
    lock.unlock();
    std::optional<std::string> failure;
    try {
      tick(clock_->nowSec() - startSec_);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
    if (failure) {
      // Out of memory or worse: the run stops ticking and says so; the process goes on.
      TickReport report = last_;
      report.stoppedBy = std::move(failure);
      if (publish_) publish_(std::move(report));
      return;
    }
    deadline = std::max(deadline + period, steady_clock::now());
    lock.lock();
    if (stopCv_.wait_until(lock, deadline, [this] { return stopped_; })) break;
  }
}

}  // namespace ostinel
