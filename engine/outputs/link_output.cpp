#include "engine/outputs/link_output.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <ableton/Link.hpp>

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

LinkOutput::~LinkOutput() { session_->link.enable(false); }

void LinkOutput::offer(const Offer& offer) {
  const double bpm = offer.bpm;
  ableton::Link& link = session_->link;
  auto state = link.captureAppSessionState();
  const LinkReading reading{state.tempo(), link.numPeers(), clock_->nowSec()};
  if (const std::optional<double> commit = policy_.decide(bpm, reading)) {
    state.setTempo(*commit, link.clock().micros());
    link.commitAppSessionState(state);
  }
}

std::optional<HandChange> LinkOutput::takeHandChange() { return policy_.takeHandChange(); }

std::optional<double> LinkOutput::leftAtBpm() const { return session_->link.captureAppSessionState().tempo(); }

std::optional<std::size_t> LinkOutput::peers() const { return session_->link.numPeers(); }

void LinkOutput::resync(const ResyncPoint& at) {
  ableton::Link& link = session_->link;
  // The press waited on this thread behind earlier presses: place beat 0 where it happened.
  const double lateSec = std::max(0.0, clock_->nowSec() - at.pressedSec);
  const auto beatZero =
      link.clock().micros() - std::chrono::microseconds(static_cast<std::chrono::microseconds::rep>(lateSec * 1e6));
  auto state = link.captureAppSessionState();
  state.forceBeatAtTime(0.0, beatZero, quantum);
  link.commitAppSessionState(state);
}

void LinkOutput::stop() { session_->link.enable(false); }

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
