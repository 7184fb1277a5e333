#pragma once
// A private PipeWire session for live tests: its own session bus, pipewire, wireplumber and
// pipewire-pulse, with a null sink "ci" made through the PulseAudio protocol.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace ostinel::test {

/// The session in a temporary runtime folder. While it lives, XDG_RUNTIME_DIR, PULSE_SERVER and
/// DBUS_SESSION_BUS_ADDRESS point at it, so nothing reaches the user's own session.
class PrivatePipeWire {
 public:
  /// Starts the session and makes the null sink "ci" (48 kHz, 2 channels, description "OstinelSink").
  PrivatePipeWire();
  /// Ends every process of the session.
  ~PrivatePipeWire();
  PrivatePipeWire(const PrivatePipeWire&) = delete;
  PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

  /// True once the sink exists.
  bool ok() const { return problem_.empty(); }
  /// Why it is not ok.
  const std::string& problem() const { return problem_; }

 private:
  bool start(const std::vector<std::string>& argv, const std::string& what);

  EnvGuard env_{{"XDG_RUNTIME_DIR", "PULSE_SERVER", "PULSE_CLIENTCONFIG", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                 "PIPEWIRE_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}};
  TempDir dir_;
  std::vector<std::string> childEnv_;
  std::vector<pid_t> children_;  // in start order; ended in reverse
  std::string problem_;
};

}  // namespace ostinel::test
