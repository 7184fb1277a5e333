#include "engine/outputs/link_output.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

#include <ableton/Link.hpp>

#include "engine/outputs/output_statuses.h"

namespace ostinel {

struct LinkOutput::Session {
  explicit Session(double bpm) : link(bpm) {}
  ableton::Link link;
};

LinkOutput::LinkOutput(double startBpm, std::shared_ptr<const Clock> clock, double offsetMs)
    : session_(std::make_unique<Session>(startBpm)),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()),
      offsetSec_(offsetMs / 1000) {
  session_->link.enable(true);
}

LinkOutput::~LinkOutput() {
  if (leaver_.joinable()) leaver_.join();  // at most broadcastPeriodSec after the stop
  session_->link.enable(false);
}

namespace {

using Micros = std::chrono::microseconds;

Micros toMicros(double sec) { return Micros(static_cast<Micros::rep>(std::llround(sec * 1e6))); }

}  // namespace

LinkOutput::ClockPair LinkOutput::readClocks() const {
  // Link reads CLOCK_MONOTONIC_RAW, the engine CLOCK_MONOTONIC: read both close together.
  const double before = clock_->nowSec();
  const Micros link = session_->link.clock().micros();
  const double after = clock_->nowSec();
  return {(before + after) / 2, link};
}

void LinkOutput::offer(const Offer& offer) {
  ableton::Link& link = session_->link;
  const ClockPair now = readClocks();
  auto state = link.captureAppSessionState();
  if (resynced_.exchange(false)) phase_.restart();

  // The music's phase in the bar as the session should show it now: `offsetSec_` ahead of what is heard.
  const HeardGrid& grid = offer.beat;
  const bool gridUsable = offer.onBeat() && grid.periodSec > 0;
  double musicPhase = 0;
  const double lastBeatSec = secondsOf(grid.lastBeatSec);
  PhaseReading reading{.onBeat = gridUsable, .beatSec = grid.lastBeatSec, .nowSec = heardAt(now.engineSec)};
  if (gridUsable) {
    const double beats = (grid.placeInBar - 1) + (now.engineSec + offsetSec_ - lastBeatSec) / grid.periodSec;
    musicPhase = std::fmod(std::fmod(beats, quantum) + quantum, quantum);
    reading.errorBeats = phaseErrorBeats(state.phaseAtTime(now.link, quantum), musicPhase, quantum);
  }
  const PhaseAction action = phase_.step(reading);

  bool changed = false;
  if (action.force) {
    state.forceBeatAtTime(musicPhase, now.link, quantum);
    changed = true;
  }
  const LinkReading tempo{state.tempo(), link.numPeers(), now.engineSec};
  if (const std::optional<double> commit = policy_.decide(offer.bpm, tempo, action.nudge)) {
    state.setTempo(*commit, now.link);
    changed = true;
  }
  if (changed) link.commitAppSessionState(state);
  if (const std::optional<double> followed = policy_.lastFollowed()) followedBpm_ = *followed;
}

std::optional<HandChange> LinkOutput::takeHandChange() { return policy_.takeHandChange(); }

std::optional<double> LinkOutput::leftAtBpm() const { return session_->link.captureAppSessionState().tempo(); }

OutputStatus LinkOutput::status() const { return linkStatus(outputName, session_->link.numPeers()); }

void LinkOutput::resync(const ResyncPoint& at) {
  ableton::Link& link = session_->link;
  // The bar begins on the chosen 1 (or the press), however long the press waited on this thread.
  const ClockPair now = readClocks();
  const Micros barStart = now.link + toMicros(secondsOf(at.barSec()) - offsetSec_ - now.engineSec);
  auto state = link.captureAppSessionState();
  state.forceBeatAtTime(0.0, barStart, quantum);
  link.commitAppSessionState(state);
  resynced_ = true;
}

void LinkOutput::stop() {
  ableton::Link& link = session_->link;
  // The peers stay at the followed tempo, not at a nudge of ours (a tempo further off is a peer's).
  const double followed = followedBpm_.load();
  if (followed > 0) {
    auto state = link.captureAppSessionState();
    const double away = std::abs(state.tempo() - followed);
    const double slack = 2 * microsecondStepBpm(followed);
    if (away > slack && away <= LinkPhase::maxNudge * followed + slack) {
      state.setTempo(followed, link.clock().micros());
      link.commitAppSessionState(state);
      // Link sends a peer's state at most once in 50 ms, its own periodic sends included: leaving
      // before the one held back goes out would drop it. The main thread does not wait for that.
      if (!leaver_.joinable()) {
        try {
          leaver_ = std::thread([&link] {
            std::this_thread::sleep_for(std::chrono::duration<double>(broadcastPeriodSec));
            link.enable(false);
          });
          return;
        } catch (const std::system_error&) {
          // No thread to spare: leave at once; the peers may keep the nudge (within 1 %).
        }
      }
    }
  }
  link.enable(false);
}

std::optional<double> LinkOutput::sessionTempoOnceJoined(std::chrono::milliseconds wait) const {
  const ableton::Link& link = session_->link;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (link.numPeers() == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return link.captureAppSessionState().tempo();
}

}  // namespace ostinel
