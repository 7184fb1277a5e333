#pragma once
// Arena as an output: tempo writes and hand-change reads on the output's own worker thread.
//
// Threads: constructed and destroyed on the main thread or a start worker; `offer`,
// `lookForHandChange`, `takeHandChange` and `status` on the "tempo" thread (they never wait for the network); `resync`
// on the engine's resync thread. The worker owns the tempo believed sent and the write rule; it outlives
// the output when it is stuck in an exchange, and ends as soon as that exchange does.

#include <cstdint>
#include <memory>
#include <optional>

#include "arena/arena.h"
#include "common/clock.h"
#include "common/worker_threads.h"
#include "engine/outputs/exchange_health.h"
#include "engine/outputs/output.h"
#include "engine/outputs/round_trips.h"

namespace ostinel {

/// Writes the newest tempo to Arena (`Arena::writeTempo`) and looks for tempos set by hand in Arena,
/// when asked and before each write (one GET before each PUT while gliding).
class ArenaOutput final : public Output {
 public:
  /// A tempo in Arena further than this from the last one sent counts as set by hand, BPM.
  static constexpr double handChangeBpm = 0.3;

  /// Takes `arena`, whose tempo was read as `startBpm` (the tempo it is believed to hold), and starts the worker.
  /// With no `startBpm` Arena was not reached at start: the first tempo it reports is not a hand
  /// change but Arena coming up, and the follower's tempo is written to it then.
  /// The clock times the health and the hand changes (the same clock as the client's).
  ArenaOutput(std::shared_ptr<Arena> arena, std::optional<double> startBpm, std::shared_ptr<const Clock> clock);
  /// Stops the worker; never waits for an exchange in flight.
  ~ArenaOutput() override;
  ArenaOutput(const ArenaOutput&) = delete;
  ArenaOutput& operator=(const ArenaOutput&) = delete;

  /// Name shown with the health.
  static constexpr const char* outputName = "Arena";

  OutputKind kind() const override { return OutputKind::arena; }
  std::string name() const override { return outputName; }
  void offer(const Offer& offer) override;
  void lookForHandChange() override;
  std::optional<HandChange> takeHandChange() override;
  /// Answering; silent "no answer", then "can't reach" after the client's timeout; failed when the worker is gone.
  OutputStatus status() const override;
  std::optional<double> leftAtBpm() const override;
  /// With a chosen 1, the trigger reaches Arena on the next occurrence of that 1 still ahead (a bar
  /// after it): the look-up and connection happen now and the frames leave half the shortest recent
  /// round trip early. Without one it fires at once. Returns once the press is queued.
  void resync(const ResyncPoint& at) override;
  void stop() override;

  /// Any thread: the one-way time to Arena a timed resync allows for, s (0 before an exchange was answered).
  double oneWaySec() const;
  /// The client (host text, for messages and tests).
  const Arena& arena() const { return *arena_; }

  struct Shared;  ///< what the worker shares with the output (arena_output.cpp)

 private:
  std::shared_ptr<Arena> arena_;
  std::shared_ptr<const Clock> clock_;
  std::optional<double> startBpm_;  // Arena's tempo at start, BPM
  std::shared_ptr<ExchangeHealth> health_;
  std::shared_ptr<RoundTrips> roundTrips_;
  std::shared_ptr<Shared> shared_;
  std::uint64_t takeovers_ = 0;  // hand changes the tick has taken (tick thread)
  WorkerThreads worker_;
};

}  // namespace ostinel
