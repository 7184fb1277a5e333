#pragma once
// What the window sees of the live engine: published state and three commands.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/input_device.h"
#include "engine/output_health.h"
#include "tracking/follower.h"

namespace ostinel {

/// The engine's published values; written and read on the main thread only.
struct PublishedState {
  bool running = false;
  double bpm = 0;               ///< BPM shown
  FollowState state = FollowState::hold;
  std::string note = "Press Start";
  double level = 0;             ///< linear peak, 1.0 = full scale
  std::optional<std::string> error;
  std::vector<OutputStatus> outputs;  ///< each output's health while running; empty otherwise
};

/// The live engine as the window drives it (main thread only).
class EngineControl {
 public:
  virtual ~EngineControl() = default;
  /// Current published values.
  virtual const PublishedState& published() const = 0;
  /// Called on the main thread after every write of a published value.
  virtual void setObserver(std::function<void()> observer) = 0;
  /// Starts listening on `device` (none = default input); glide in BPM/s, confirm in s; `link` joins
  /// the Link session for the run (Arena is then optional). Returns at once.
  virtual void start(std::optional<InputDevice> device, const std::string& host, double glideBpmPerSec,
                     double confirmSec, bool link) = 0;
  /// The OSC targets ("HOST:PORT") of the next starts; none by default. Engines without OSC ignore them.
  virtual void setOscTargets(std::vector<std::string> targets) { static_cast<void>(targets); }
  /// Ends listening; never blocks.
  virtual void stop() = 0;
  /// Lines up the bar of the last run's outputs (Arena's resync, Link's beat 0) on a background thread.
  virtual void resync() = 0;
};

}  // namespace ostinel
