#pragma once
// The Link session as an output: Ostinel's tempo for every Link peer of the show, quantum 4.
//
// Threads: constructed (joining the session) on a start worker or a test; `offer`,
// `takeHandChange` and `status` on the "tempo" thread; `resync` on the engine's resync
// thread; `stop` on the main thread. Link's own threads never call into Ostinel: the tick reads the
// session when it offers. This file's .cpp is the only one that sees Link's headers.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>

#include "common/clock.h"
#include "engine/outputs/link_phase.h"
#include "engine/outputs/link_policy.h"
#include "engine/outputs/output.h"

namespace ostinel {

/// Commits the follower's tempo to the Link session, keeps the session's beats on the music's while
/// the grid is confident (LinkPhase: tempo nudges, a force only for a large error that stays), and
/// takes tempos set by a peer's hand.
class LinkOutput final : public Output {
 public:
  /// Beats in a bar, for the resync.
  static constexpr double quantum = 4;
  /// Link sends a peer's new state at most once in 50 ms; a stop that must still send one waits this long, s.
  static constexpr double broadcastPeriodSec = 0.06;

  /// Joins the Link session (`enable(true)`) with `startBpm` as this peer's tempo until the first
  /// commit. `clock` times hand changes and resync presses (the engine's clock); the session's
  /// beats fall `offsetMs` earlier than the music's are heard.
  LinkOutput(double startBpm, std::shared_ptr<const Clock> clock, double offsetMs = 0);
  /// Leaves the session; Link's threads end with it.
  ~LinkOutput() override;
  LinkOutput(const LinkOutput&) = delete;
  LinkOutput& operator=(const LinkOutput&) = delete;

  /// Name shown with the status.
  static constexpr const char* outputName = "Link";

  OutputKind kind() const override { return OutputKind::link; }
  std::string name() const override { return outputName; }
  /// Reads the session, then commits `bpm` (nudged onto the grid's phase) at the present time
  /// when the policy says so, or forces the phase when LinkPhase says so.
  void offer(const Offer& offer) override;
  std::optional<HandChange> takeHandChange() override;
  /// The session's peers: "no peers", "2 peers".
  OutputStatus status() const override;
  /// The session's tempo as this peer holds it.
  std::optional<double> leftAtBpm() const override;
  /// Forces beat 0 of the bar on the session at the chosen 1 (or the press) less the offset.
  void resync(const ResyncPoint& at) override;
  /// Leaves the session (`enable(false)`) at the followed tempo, without a nudge; when that tempo
  /// must still go out, a thread of its own leaves `broadcastPeriodSec` later. Never blocks. A
  /// later resync changes only this peer's own timeline.
  void stop() override;

  /// Any thread: waits at most `wait` for a peer, then gives the session's tempo if one is there (BPM).
  std::optional<double> sessionTempoOnceJoined(std::chrono::milliseconds wait) const;

  struct Session;  ///< Link itself (link_output.cpp)

 private:
  // The engine's clock (s) and Link's (CLOCK_MONOTONIC_RAW) read at one moment.
  struct ClockPair {
    double engineSec;
    std::chrono::microseconds link;
  };
  ClockPair readClocks() const;

  std::unique_ptr<Session> session_;
  std::shared_ptr<const Clock> clock_;
  double offsetSec_ = 0;
  LinkPolicy policy_;                   // tick thread only
  LinkPhase phase_;                     // tick thread only
  std::atomic<bool> resynced_{false};   // set by a resync, taken by the next offer
  std::atomic<double> followedBpm_{0};  // the followed tempo last committed, for the stop
  std::thread leaver_;                  // leaves once the stop's last tempo has gone out
};

}  // namespace ostinel
