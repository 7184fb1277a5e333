#pragma once
// When Ostinel commits its tempo to the Link session, and when the session's tempo is a peer's hand.
//
// Threads: one thread at a time (the run's "tempo" thread); pure, no network, fed with readings.

#include <cstddef>
#include <optional>

#include "engine/outputs/output.h"

namespace ostinel {

/// What one tick reads of the Link session.
struct LinkReading {
  double sessionBpm = 0;  ///< the session's tempo as captured, BPM (whole microseconds per beat)
  std::size_t peers = 0;  ///< other peers in the session
  double nowSec = 0;      ///< the tick's time, seconds on the output's clock
};

/// Ostinel leads the session: its tempo is committed on every move of 0.02 BPM, on every change of
/// the phase nudge, and whenever the peers change (a merged session is not a hand change); a session
/// tempo further than 0.3 BPM from the last commit (nudge included: our own nudges are never a
/// hand), held with the same peers, was set by a peer's hand.
class LinkPolicy {
 public:
  /// A move of the follower's tempo this large since the last commit is committed, BPM.
  static constexpr double commitStepBpm = 0.02;
  /// A session tempo further than this from the last commit counts as set by hand, BPM.
  static constexpr double handChangeBpm = 0.3;
  /// A differing session tempo must stay this long with the same peers to count as a hand, s.
  static constexpr double handConfirmSec = 0.1;
  /// After a change of peers, a differing session tempo is the merge's for this long, s.
  static constexpr double mergeSettleSec = 0.5;

  /// Tick thread: the follower's current `bpm`, the phase `nudge` (share of `bpm` added, see
  /// LinkPhase) and a fresh reading; the tempo to commit now (BPM), if any. While a hand change
  /// waits to be taken, nothing is committed.
  std::optional<double> decide(double bpm, const LinkReading& reading, double nudge = 0);
  /// Tick thread: the hand change found since the last call, once; commits resume after it.
  std::optional<HandChange> takeHandChange();
  /// The tempo last committed, nudge included (or taken from a peer's hand), BPM; none before the first.
  std::optional<double> lastCommit() const { return lastCommit_; }
  /// The followed tempo of the last commit, without its nudge, BPM; none before the first.
  std::optional<double> lastFollowed() const { return lastFollowed_; }

 private:
  std::optional<double> commit(double bpm, double nudge);

  std::optional<double> lastCommit_;
  std::optional<double> lastFollowed_;
  double lastNudge_ = 0;
  std::optional<std::size_t> lastPeers_;
  double peersChangedSec_ = 0;
  std::optional<double> differsSinceSec_;  // a session tempo away from the last commit, seen since
  std::optional<HandChange> found_;        // not yet taken
};

/// How far `bpm` moves when its beat is one microsecond longer or shorter, BPM.
double microsecondStepBpm(double bpm);

}  // namespace ostinel
