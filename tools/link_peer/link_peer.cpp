/*
 * Keeps one ableton::Link behind Session, so users of the class don't compile Link's headers. Each
 * tempo or phase read captures a fresh session state, so two reads in a row may see different
 * states. Changing the tempo takes a capture, an edit and a commit.
 */
#include "tools/link_peer/link_peer.h"

#include <net/if.h>

#include <string_view>

#include <ableton/Link.hpp>

namespace ostinel {

bool onlyLoopbackNetwork() {
  // if_nameindex asks the kernel about the caller's own namespace (unlike /sys/class/net).
  struct if_nameindex* names = if_nameindex();
  // A failed query counts as "not only loopback", so callers that require isolation refuse.
  if (!names) return false;
  bool onlyLo = true;
  // An entry with index 0 ends the array.
  for (const struct if_nameindex* n = names; n->if_index != 0; ++n)
    onlyLo = onlyLo && std::string_view(n->if_name) == "lo";
  if_freenameindex(names);
  return onlyLo;
}

struct LinkPeer::Session {
  explicit Session(double bpm) : link(bpm) {}
  ableton::Link link;
};

LinkPeer::LinkPeer(double bpm) : session_(std::make_unique<Session>(bpm)) {}

LinkPeer::~LinkPeer() { session_->link.enable(false); }

void LinkPeer::enable(bool on) { session_->link.enable(on); }

std::size_t LinkPeer::peers() const { return session_->link.numPeers(); }

double LinkPeer::tempo() const { return session_->link.captureAppSessionState().tempo(); }

void LinkPeer::setTempo(double bpm) {
  auto state = session_->link.captureAppSessionState();
  // The new tempo applies from Link's current time.
  state.setTempo(bpm, session_->link.clock().micros());
  session_->link.commitAppSessionState(state);
}

std::chrono::microseconds LinkPeer::now() const { return session_->link.clock().micros(); }

double LinkPeer::phaseAt(std::chrono::microseconds time, double quantum) const {
  return session_->link.captureAppSessionState().phaseAtTime(time, quantum);
}

}  // namespace ostinel
