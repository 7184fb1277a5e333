/*
 * Builds the status record for each kind of output from what that output knows of its far ends.
 * The builders keep no state: each starts from the common helper, then adjusts state, text and
 * counters. When several things are wrong at once, the order of the checks decides which one the
 * text names, while the counters still cover the rest.
 */
#include "engine/outputs/output_statuses.h"

#include <utility>

namespace ostinel {

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

OutputStatus status(OutputKind kind, std::string name, OutputState state, std::string text) {
  OutputStatus s;
  s.kind = kind;
  s.name = std::move(name);
  s.state = state;
  s.text = std::move(text);
  return s;
}

}  // namespace

OutputStatus failedStatus(OutputKind kind, std::string name, const std::string& why) {
  return status(kind, std::move(name), OutputState::failed, "failed: " + why);
}

OutputStatus arenaStatus(std::string name, const OutputHealth& health, double timeoutSec) {
  if (health.answering) return status(OutputKind::arena, std::move(name), OutputState::ok, answeringText);
  // Both cases are silent; the text alone switches once the silence reaches `timeoutSec`, that
  // value included.
  OutputStatus s = status(OutputKind::arena, std::move(name), OutputState::silent,
                          health.silentSec >= timeoutSec ? cantReachText : noAnswerText);
  s.counters.silentSec = health.silentSec;
  return s;
}

OutputStatus linkStatus(std::string name, std::size_t peers) {
  OutputStatus s = status(OutputKind::link, std::move(name), OutputState::ok, peersText(peers));
  // Set even at 0, since an empty value means no session.
  s.counters.peers = peers;
  return s;
}

OutputStatus oscStatus(std::string name, const std::vector<OscTargetReach>& targets) {
  std::vector<std::string> refused;
  std::vector<std::string> unreachable;
  std::vector<std::string> unresolved;
  for (const OscTargetReach& t : targets) {
    // Each target lands in one list at most, so the subtraction for `reached` can't go below zero.
    // An unresolved name is filed as such whatever its other flags say.
    if (!t.resolved)
      unresolved.push_back(t.target);
    else if (t.refused)
      refused.push_back(t.target);
    else if (t.unreachable)
      unreachable.push_back(t.target);
  }
  OutputStatus s = status(OutputKind::osc, std::move(name), OutputState::ok, sendingText);
  s.counters.given = targets.size();
  s.counters.reached = targets.size() - refused.size() - unreachable.size() - unresolved.size();
  // All of them, or which: "no receiver", "no receiver at a:1", "can't reach a:1".
  const auto tell = [&](const char* text, const char* before, const std::vector<std::string>& which) {
    // Of three targets with a:1 and b:1 refused, the text is "no receiver at a:1, b:1"; with all
    // three refused it is just "no receiver".
    s.state = OutputState::waiting;
    s.text = which.size() == targets.size() ? std::string(text) : std::string(text) + before + joined(which);
  };
  // What the far ends answer comes first; a name not found yet may still resolve.
  if (!refused.empty()) {
    tell(noReceiverText, " at ", refused);
  } else if (!unreachable.empty()) {
    tell(cantReachText, " ", unreachable);
  } else if (!unresolved.empty()) {
    s.state = OutputState::waiting;
    // Names are listed here even when no target has resolved.
    s.text = "no address for " + joined(unresolved);
  }
  return s;
}

OutputStatus midiStatus(std::string name, const MidiReach& reach) {
  // This text stands when the server is there but no port is connected or missing; the state is
  // then ok.
  OutputStatus s = status(OutputKind::midi, std::move(name), OutputState::ok, notConnectedText);
  s.counters.given = reach.given;
  if (!reach.server) {
    s.state = OutputState::waiting;
    s.text = reach.connecting ? connectingJackText : noJackServerText;
    // Without a server the port lists are not read, and `reached` stays 0.
    return s;
  }
  s.counters.reached = reach.connected.size();
  // A missing port outranks connected ones: with one of two connected the status waits and names
  // the missing port, while `reached` is 1.
  if (!reach.missing.empty()) {
    s.state = OutputState::waiting;
    s.text = "no JACK port: " + joined(reach.missing);
  } else if (!reach.connected.empty()) {
    s.text = "connected to " + joined(reach.connected);
  }
  return s;
}

}  // namespace ostinel
