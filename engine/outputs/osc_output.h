#pragma once
// OSC as an output: the followed tempo and state, the beats, and resync presses, to every target over UDP.
//
// Threads: constructed and destroyed on the main thread or a start worker; `offer` on the "tempo"
// thread and `resync` on the engine's resync thread, both returning at once. The send rules run on
// the tick, which hands the next beat due to the sending worker; that worker, woken only when a
// message is due or new work comes, waits until the beat's time on the steady clock and sends each
// message to every target whose address is known; one resolving worker looks names up (a name that
// takes long delays no tick and no other target). OSC is one-way: there are no hand changes and no answers.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/worker_threads.h"
#include "engine/outputs/osc_beats.h"
#include "engine/outputs/osc_pacer.h"
#include "engine/outputs/output.h"

namespace ostinel {

/// Sends the messages of the OSC out table (osc_messages.h) to each target.
class OscOutput final : public Output {
 public:
  /// Name shown with the health.
  static constexpr const char* outputName = "OSC";
  /// Most targets one run sends to.
  static constexpr std::size_t maxTargets = 256;

  /// Starts the workers for the valid "HOST:PORT" texts in `targets` (at most `maxTargets`; the
  /// caller refuses more); invalid ones are kept in `skipped()` and never sent to. `clock` times
  /// the send rules and the beats (the engine's clock, steady); beat messages arrive `offsetMs`
  /// earlier than the beats are heard (later when negative). Throws
  /// std::system_error when its threads can't be made.
  OscOutput(const std::vector<std::string>& targets, std::shared_ptr<const Clock> clock, double offsetMs = 0);
  /// Ends the workers; never waits for one stuck resolving a name.
  ~OscOutput() override;
  OscOutput(const OscOutput&) = delete;
  OscOutput& operator=(const OscOutput&) = delete;

  OutputKind kind() const override { return OutputKind::osc; }
  std::string name() const override { return outputName; }
  /// Also hands the next beat due to the sending worker while `offer.onBeat()`.
  void offer(const Offer& offer) override;
  /// "sending"; waiting "no receiver" while the targets' hosts answer that nothing listens (ICMP
  /// port unreachable), or while a name has no address yet; failed when a worker has.
  OutputStatus status() const override;
  /// Queues /ostinel/resync for every target; returns at once, also after `stop`. The message goes
  /// out now: OSC carries no time, so `pressedSec` is not used. With a chosen 1 the bar count
  /// restarts there: the beat at `at.oneSec` is bar 1, beat 1.
  void resync(const ResyncPoint& at) override;
  /// Tempo, state and beats stop going out; resync presses still do.
  void stop() override;

  /// The targets given that are not "HOST:PORT", as given.
  const std::vector<std::string>& skipped() const { return skipped_; }

  struct Shared;  ///< what the tick, the resync thread and the workers share (osc_output.cpp)

 private:
  std::vector<std::string> skipped_;
  std::shared_ptr<const Clock> clock_;
  double offsetSec_ = 0;
  OscPacer pacer_;                     // tick thread only
  OscBeats beats_;                     // tick thread only
  std::optional<OscBeat> handedBeat_;  // the beat last handed to the worker (tick thread only)
  bool stopped_ = false;               // tick thread only
  std::shared_ptr<Shared> shared_;
  WorkerThreads workers_;
};

}  // namespace ostinel
