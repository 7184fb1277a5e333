#pragma once
// OSC as an output: the followed tempo and state, and resync presses, to every target over UDP.
//
// Threads: constructed and destroyed on the main thread or a start worker; `offer` on the "tempo"
// thread and `resync` on the engine's resync thread, both returning at once. The send rules run on
// the tick; one sending worker, woken only when a message is due, sends it to every target whose
// address is known; one resolving worker looks names up (a name that takes long delays no tick and
// no other target). OSC is one-way: there are no hand changes and no answers.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/worker_threads.h"
#include "engine/outputs/osc_pacer.h"
#include "engine/outputs/output.h"

namespace ostinel {

/// Sends /ostinel/bpm (float), /ostinel/state (string) and /ostinel/resync (int 1) to each target.
class OscOutput final : public Output {
 public:
  /// Name shown with the health.
  static constexpr const char* outputName = "OSC";
  /// Most targets one run sends to.
  static constexpr std::size_t maxTargets = 256;

  /// Starts the workers for the valid "HOST:PORT" texts in `targets` (at most `maxTargets`; the
  /// caller refuses more); invalid ones are kept in `skipped()` and never sent to. `clock` times
  /// the send rules; beat messages go out `offsetMs` earlier than the beats are heard. Throws
  /// std::system_error when its threads can't be made.
  OscOutput(const std::vector<std::string>& targets, std::shared_ptr<const Clock> clock, double offsetMs = 0);
  /// Ends the workers; never waits for one stuck resolving a name.
  ~OscOutput() override;
  OscOutput(const OscOutput&) = delete;
  OscOutput& operator=(const OscOutput&) = delete;

  OutputKind kind() const override { return OutputKind::osc; }
  std::string name() const override { return outputName; }
  void offer(const Offer& offer) override;
  /// Answering unless a worker has failed: nothing comes back over OSC to tell otherwise.
  OutputHealth health() const override;
  /// Queues /ostinel/resync for every target; returns at once, also after `stop`. The message goes
  /// out now: OSC carries no time, so `pressedSec` is not used.
  void resync(const ResyncPoint& at) override;
  /// Tempo and state stop going out; resync presses still do.
  void stop() override;

  /// The targets given that are not "HOST:PORT", as given.
  const std::vector<std::string>& skipped() const { return skipped_; }

  struct Shared;  ///< what the tick, the resync thread and the workers share (osc_output.cpp)

 private:
  std::vector<std::string> skipped_;
  std::shared_ptr<const Clock> clock_;
  double offsetSec_ = 0;
  OscPacer pacer_;        // tick thread only
  bool stopped_ = false;  // tick thread only
  std::shared_ptr<Shared> shared_;
  WorkerThreads workers_;
};

}  // namespace ostinel
