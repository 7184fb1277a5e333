#pragma once
// OSC as an output: the followed tempo and state, and resync presses, to every target over UDP.
//
// Threads: constructed and destroyed on the main thread or a start worker; `offer` on the "tempo"
// thread and `resync` on the engine's resync thread, both returning at once. Each target has its
// own worker, which resolves its name and sends; a target whose name takes long to resolve delays
// no tick and no other target. OSC is one-way: there are no hand changes and no answers.

#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "engine/outputs/output.h"
#include "common/worker_threads.h"

namespace ostinel {

/// Sends /ostinel/bpm (float), /ostinel/state (string) and /ostinel/resync (int 1) to each target.
class OscOutput final : public Output {
 public:
  /// Name shown with the health.
  static constexpr const char* outputName = "OSC";

  /// Starts one worker per valid "HOST:PORT" in `targets`; invalid ones are kept in `skipped()` and
  /// never sent to. `clock` times the send rules. Resolves nothing here.
  OscOutput(const std::vector<std::string>& targets, std::shared_ptr<const Clock> clock);
  /// Ends the workers; never waits for one stuck resolving a name.
  ~OscOutput() override;
  OscOutput(const OscOutput&) = delete;
  OscOutput& operator=(const OscOutput&) = delete;

  OutputKind kind() const override { return OutputKind::osc; }
  std::string name() const override { return outputName; }
  void offer(double bpm, FollowState state) override;
  /// Answering unless a target's worker has failed: nothing comes back over OSC to tell otherwise.
  OutputHealth health() const override;
  /// Queues /ostinel/resync for every target; returns at once, also after `stop`. The message goes
  /// out now: OSC carries no time, so `pressedSec` is not used.
  void resync(double pressedSec) override;
  /// Tempo and state stop going out; resync presses still do.
  void stop() override;

  /// The targets given that are not "HOST:PORT", as given.
  const std::vector<std::string>& skipped() const { return skipped_; }

  struct Target;  ///< one target's worker state (osc_output.cpp)

 private:
  std::vector<std::string> skipped_;
  std::vector<std::shared_ptr<Target>> targets_;
  WorkerThreads workers_;
};

}  // namespace ostinel
