#include "engine/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "common/tempo_rules.h"
#include "engine/engine_messages.h"
#include "engine/outputs/output.h"
#include "engine/outputs/output_status.h"
#include "engine/run.h"
#include "engine/run_start.h"

namespace ostinel {

Engine::Engine(std::shared_ptr<MainThread> mainThread)
    : Engine(std::move(mainThread), makePulseCapture, std::make_shared<SteadyClock>()) {}

// An empty `outputs` or a null `clock` falls back to the default one. `self_` points at this
// object without owning it; only its expiry matters to the hand-overs.
Engine::Engine(std::shared_ptr<MainThread> mainThread, AudioCaptureFactory capture, std::shared_ptr<const Clock> clock,
               OutputFactory outputs)
    : mainThread_(std::move(mainThread)),
      captureFactory_(std::move(capture)),
      outputFactory_(outputs ? std::move(outputs) : OutputFactory(makeOutputs)),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()),
      self_(std::make_shared<Engine*>(this)) {}

Engine::~Engine() {
  // Goes first, so that whatever the run or a worker posts during the teardown finds the handle
  // expired.
  self_.reset();
  run_.reset();
  lastOutputs_.clear();
  starters_.finish(std::chrono::seconds(1));
}

// The observer runs after each single field, so during a change of several fields it sees the
// earlier ones new and the later ones still old.
template <typename T>
void Engine::publish(T PublishedState::*field, T value) {
  published_.*field = std::move(value);
  if (observer_) observer_();
}

const PublishedState& Engine::published() const { return published_; }

void Engine::setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

void Engine::start(StartRequest request) {
  if (phase_ == Phase::starting) return;
  starters_.reap();
  publish(&PublishedState::error, std::optional<std::string>());
  // Linux has no microphone permission: it counts as granted. The network read runs on a worker.
  const std::uint64_t token = nextToken_++;
  startToken_ = token;
  phase_ = Phase::starting;
  noteBeforeStart_ = published_.note;
  pendingAutoResync_ = request.autoResync;
  pendingBarAuto_ = request.barAuto;
  lastRequest_ = request;
  publish(&PublishedState::note, !request.host.empty() ? connectingNote(request.host)
                                 : request.link        ? joiningLinkNote()
                                                       : listeningNote());

  std::weak_ptr<Engine*> weak = self_;
  try {
    starters_.spawn([weak, mainThread = mainThread_, factory = captureFactory_, outputs = outputFactory_,
                     clock = clock_, token, request = std::move(request)] {
      auto outcome = std::make_shared<StartOutcome>(prepareRun(request, factory, outputs, clock));
      mainThread->post([weak, token, outcome] {
        // A start stopped or superseded meanwhile ends here: its capture and outputs go with it.
        if (auto self = weak.lock()) (*self)->finishStart(token, std::move(*outcome));
      });
    });
  } catch (const std::exception& e) {
    StartOutcome failed;
    failed.error = startBrokeMessage(e.what());
    finishStart(token, std::move(failed));
  }
}

void Engine::finishStart(std::uint64_t token, StartOutcome outcome) {
  if (token != startToken_) return;
  startToken_ = 0;
  if (outcome.error) {
    phase_ = run_ ? Phase::running : Phase::idle;
    publish(&PublishedState::error, std::move(outcome.error));
    publish(&PublishedState::note, std::exchange(noteBeforeStart_, std::string()));
    return;
  }
  // A start while running replaces the old run: that one must not keep capturing or writing.
  run_.reset();
  lastOutputs_ = outcome.parts.outputs;
  auto has = [this](OutputKind kind) {
    return std::any_of(lastOutputs_.begin(), lastOutputs_.end(), [kind](const auto& o) { return o->kind() == kind; });
  };
  tempoHolder_ = has(OutputKind::arena)  ? std::optional(OutputKind::arena)
                 : has(OutputKind::link) ? std::optional(OutputKind::link)
                                         : std::nullopt;
  std::weak_ptr<Engine*> weak = self_;
  auto publishTo = [weak, mainThread = mainThread_, token](TickReport report) {
    mainThread->post([weak, token, report = std::move(report)] {
      if (auto self = weak.lock()) (*self)->publishTick(token, report);
    });
  };
  run_ = std::make_unique<Run>(std::move(outcome.parts), clock_, std::move(publishTo));
  autoResync_ = pendingAutoResync_;
  barAuto_ = pendingBarAuto_;
  oneMoves_ = 0;
  lockedBpm_.reset();
  runToken_ = token;
  phase_ = Phase::running;

  publish(&PublishedState::bpm, outcome.startBpm);
  publish(&PublishedState::running, true);
  publish(&PublishedState::state, FollowState::hold);
  publish(&PublishedState::note, std::move(outcome.note));
  publish(&PublishedState::skippedTargets, std::move(outcome.skippedTargets));
  // The range the run starts with, until its first report.
  const TrackerReading reading = run_->tracker().reading();
  publish(&PublishedState::rangeAuto, reading.autoRange);
  publish(&PublishedState::rangeLoBpm, reading.loBpm);
  publish(&PublishedState::barAuto, barAuto_);
  run_->startTicking();
}

void Engine::publishTick(std::uint64_t token, const TickReport& report) {
  if (!run_ || token != runToken_) return;  // a late publication of a stopped or replaced run
  if (report.stoppedBy) {
    stop();
    publish(&PublishedState::error, std::optional<std::string>(tickBrokeMessage(*report.stoppedBy)));
    return;
  }
  const FollowState before = published_.state;
  publish(&PublishedState::bpm, report.bpm);
  publish(&PublishedState::state, report.state);
  publish(&PublishedState::note, report.note);
  publish(&PublishedState::level, std::max(static_cast<double>(report.peak), levelDecay * published_.level));
  if (published_.levelDbfs != report.levelDbfs) publish(&PublishedState::levelDbfs, report.levelDbfs);
  if (published_.noSignal != report.noSignal) publish(&PublishedState::noSignal, report.noSignal);
  if (published_.silentChannel != report.silentChannel) publish(&PublishedState::silentChannel, report.silentChannel);
  if (published_.outputs != report.outputs) publish(&PublishedState::outputs, report.outputs);
  if (published_.beat != report.beat) publish(&PublishedState::beat, report.beat);
  if (published_.inputLatencySec != report.inputLatencySec)
    publish(&PublishedState::inputLatencySec, report.inputLatencySec);
  if (published_.rangeAuto != report.rangeAuto) publish(&PublishedState::rangeAuto, report.rangeAuto);
  if (published_.rangeLoBpm != report.rangeLoBpm) publish(&PublishedState::rangeLoBpm, report.rangeLoBpm);
  if (published_.lastTurn != report.lastTurn) publish(&PublishedState::lastTurn, report.lastTurn);
  barAuto_ = report.barAuto;  // a bar command takes effect at the tick that applied it
  if (published_.barAuto != barAuto_) publish(&PublishedState::barAuto, barAuto_);
  addNotices(report.notices);
  // The input failing and coming back during the run: the error line shows it and clears again.
  if (published_.error != report.inputError) publish(&PublishedState::error, report.inputError);
  bool resyncArena = false;
  if (report.state == FollowState::locked && before != FollowState::locked) {
    const bool newTempo = !lockedBpm_ || std::abs(report.bpm - *lockedBpm_) >= newLockBpm;
    lockedBpm_ = report.bpm;
    resyncArena = newTempo;
  }
  // The music moved the 1 while locked: the MIDI clock's bar follows (it counts its bars from its
  // Start, not from the grid), and Arena's with auto-resync, once per move.
  const bool oneMoved =
      std::exchange(oneMoves_, report.oneMoves) != report.oneMoves && report.state == FollowState::locked && barAuto_;
  resyncArena = (resyncArena || oneMoved) && autoResync_;
  std::vector<std::shared_ptr<Output>> follow;
  for (const auto& output : lastOutputs_) {
    if ((resyncArena && output->kind() == OutputKind::arena) || (oneMoved && output->kind() == OutputKind::midi))
      follow.push_back(output);
  }
  // With the bar found from the music, the bars go onto the grid's 1.
  if (!follow.empty()) resyncOn(std::move(follow), barAuto_);
}

void Engine::stop() {
  startToken_ = 0;
  runToken_ = 0;
  run_.reset();
  phase_ = Phase::idle;
  starters_.reap();
  publish(&PublishedState::running, false);
  publish(&PublishedState::level, 0.0);
  publish(&PublishedState::levelDbfs, floorDbfs);
  if (published_.noSignal) publish(&PublishedState::noSignal, false);
  if (published_.silentChannel) publish(&PublishedState::silentChannel, std::optional<std::string>());
  publish(&PublishedState::note, stoppedNote(leftAtBpm().value_or(published_.bpm), tempoHolder_));
  if (!published_.outputs.empty()) publish(&PublishedState::outputs, std::vector<OutputStatus>());
  if (published_.beat.valid) publish(&PublishedState::beat, HeardGrid{});
}

std::optional<double> Engine::leftAtBpm() const {
  // The tempo the note names is the one its output holds, which may differ from the follower's
  // (Arena holds nothing beyond its range).
  for (const auto& output : lastOutputs_) {
    if (output->kind() == tempoHolder_) return output->leftAtBpm();
  }
  return std::nullopt;
}

void Engine::addNotices(const std::vector<std::string>& added) {
  if (added.empty()) return;
  std::vector<std::string> notices = published_.notices;
  notices.insert(notices.end(), added.begin(), added.end());
  if (notices.size() > PublishedState::maxNotices)
    notices.erase(notices.begin(), notices.end() - static_cast<std::ptrdiff_t>(PublishedState::maxNotices));
  published_.noticesTotal += added.size();
  if (noticeSink_)
    for (const std::string& notice : added) noticeSink_(notice);
  publish(&PublishedState::notices, std::move(notices));
}

void Engine::command(const Command& command) {
  switch (command.kind) {
    case CommandKind::resync:
      if (lastOutputs_.empty() || !resyncOn(lastOutputs_)) return;
      if (run_) addNotices({commandTakenMessage(command, 0)});
      return;
    case CommandKind::start:
      if (phase_ != Phase::idle || (!startSource_ && !lastRequest_)) return;
      addNotices({commandTakenMessage(command, 0)});
      start(startSource_ ? startSource_() : *lastRequest_);
      return;
    case CommandKind::stop:
      if (phase_ == Phase::idle) return;
      addNotices({commandTakenMessage(command, 0)});
      stop();
      return;
    case CommandKind::halfTime:
    case CommandKind::doubleTime:
    case CommandKind::tap:
    case CommandKind::setTempo:
    case CommandKind::setRange:
    case CommandKind::setBar:
      // The run answers with its own notice once the tick has applied it.
      if (run_) run_->command(command, heardAt(clock_->nowSec()));
      return;
  }
}

void Engine::resync() {
  if (lastOutputs_.empty()) return;
  resyncOn(lastOutputs_);
}

double Engine::beatSec() const {
  if (published_.beat.valid && published_.beat.periodSec > 0) return published_.beat.periodSec;
  return 60 / (isUsableTempo(published_.bpm) ? published_.bpm : defaultTempoBpm);
}

bool Engine::resyncOn(std::vector<std::shared_ptr<Output>> outputs, bool onGridsOne) {
  const double nowSec = clock_->nowSec();
  // Every press of a flood (OSC, the page, the window) would each put a press on Arena and every
  // output: within a beat they all mean the same 1.
  if (lastResyncSec_ && nowSec >= *lastResyncSec_ && nowSec - *lastResyncSec_ < beatSec()) return false;
  lastResyncSec_ = nowSec;
  const ResyncPoint at = onGridsOne ? resyncPointOnOne(heardAt(nowSec), published_.beat, published_.state)
                                    : resyncPointAt(heardAt(nowSec), published_.beat, published_.state);
  // A press chooses the 1; the grid's own 1 is already where it is.
  if (at.oneSec && run_ && !onGridsOne) run_->placeOne(*at.oneSec);
  std::weak_ptr<Engine*> weak = self_;
  resyncs_.push([outputs = std::move(outputs), at, weak, mainThread = mainThread_] {
    for (const auto& output : outputs) {
      try {
        output->resync(at);
      } catch (const std::exception& e) {
        // The other outputs still get the press; this one's failure shows as the error line.
        mainThread->post([weak, text = output->name() + " resync failed: " + e.what()] {
          if (auto self = weak.lock()) (*self)->publish(&PublishedState::error, std::optional<std::string>(text));
        });
      }
    }
  });
  return true;
}

}  // namespace ostinel
