#pragma once
// The Link session as an output: Ostinel's tempo for every Link peer of the show, quantum 4.
//
// Threads: constructed (joining the session) on a start worker or a test; `offer`,
// `takeHandChange`, `health` and `peers` on the "tempo" thread; `resync` on the engine's resync
// thread; `stop` on the main thread. Link's own threads never call into Ostinel: the tick reads the
// session when it offers. This file's .cpp is the only one that sees Link's headers.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "common/clock.h"
#include "engine/outputs/link_policy.h"
#include "engine/outputs/output.h"

namespace ostinel {

/// Commits the follower's tempo to the Link session and takes tempos set by a peer's hand.
class LinkOutput final : public Output {
 public:
  /// Beats in a bar, for the resync.
  static constexpr double quantum = 4;

  /// Joins the Link session (`enable(true)`) with `startBpm` as this peer's tempo until the first
  /// commit. `clock` times hand changes and resync presses (the engine's clock); the session's
  /// beats fall `offsetMs` earlier than the music's are heard.
  LinkOutput(double startBpm, std::shared_ptr<const Clock> clock, double offsetMs = 0);
  /// Leaves the session; Link's threads end with it.
  ~LinkOutput() override;
  LinkOutput(const LinkOutput&) = delete;
  LinkOutput& operator=(const LinkOutput&) = delete;

  /// Name shown with the peers.
  static constexpr const char* outputName = "Link";

  OutputKind kind() const override { return OutputKind::link; }
  std::string name() const override { return outputName; }
  /// Reads the session, then commits `bpm` at the present time when the policy says so.
  void offer(const Offer& offer) override;
  std::optional<HandChange> takeHandChange() override;
  std::optional<std::size_t> peers() const override;
  /// The session's tempo as this peer holds it.
  std::optional<double> leftAtBpm() const override;
  /// Forces beat 0 of the bar at the press on the session.
  void resync(const ResyncPoint& at) override;
  /// Leaves the session (`enable(false)`); a later resync changes only this peer's own timeline.
  void stop() override;

  /// Any thread: waits at most `wait` for a peer, then gives the session's tempo if one is there (BPM).
  std::optional<double> sessionTempoOnceJoined(std::chrono::milliseconds wait) const;

  struct Session;  ///< Link itself (link_output.cpp)

 private:
  std::unique_ptr<Session> session_;
  std::shared_ptr<const Clock> clock_;
  double offsetSec_ = 0;
  LinkPolicy policy_;  // tick thread only
};

}  // namespace ostinel
