#pragma once
// One Link peer, for tests and the link_peer program; Link's headers stay in link_peer.cpp.
//
// Threads: any; every member takes Link's application-thread paths.

#include <chrono>
#include <cstddef>
#include <memory>

namespace ostinel {

/// True when this process's network namespace has no interface but loopback (where Link may be
/// enabled without reaching any other machine).
bool onlyLoopbackNetwork();

/// A Link session member that reads and sets the session's tempo and bar.
class LinkPeer {
 public:
  /// A peer at `bpm`, not yet in the session.
  explicit LinkPeer(double bpm);
  /// Leaves the session.
  ~LinkPeer();
  LinkPeer(const LinkPeer&) = delete;
  LinkPeer& operator=(const LinkPeer&) = delete;

  /// Joins (true) or leaves (false) the session.
  void enable(bool on);
  /// Other peers in the session.
  std::size_t peers() const;
  /// The session's tempo, BPM.
  double tempo() const;
  /// Sets the session's tempo now, as a user's hand would, BPM.
  void setTempo(double bpm);
  /// Link's clock now (the time base of `phaseAt`).
  std::chrono::microseconds now() const;
  /// The session's phase within a bar of `quantum` beats at `time`, in beats [0, quantum).
  double phaseAt(std::chrono::microseconds time, double quantum) const;

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace ostinel
