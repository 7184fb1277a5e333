#pragma once
// A private PulseAudio daemon for live tests, and a player that feeds its null sink.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/test_env.h"

namespace ostinel::test {

/// A PulseAudio daemon of its own in a temporary runtime directory, with one null sink "ci"
/// (48 kHz, `channels`, description "OstinelSink"). While it lives, XDG_RUNTIME_DIR and PULSE_SERVER
/// point at it, so nothing reaches the user's own sound server.
class PrivatePulse {
 public:
  explicit PrivatePulse(int channels = 2);
  ~PrivatePulse();
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  /// True once the daemon answers.
  bool ok() const { return ready_; }
  /// Why it is not ok.
  const std::string& problem() const { return problem_; }
  /// Ends the daemon at once (a server that goes away).
  void kill();
  /// Kills the daemon if it runs and starts a new one in the same folder, with another null sink
  /// loaded before "ci" so that every source's index changes; true once it answers.
  bool restart();

 private:
  void launch(bool sinkFirst);

  int channels_;
  EnvGuard env_{{"XDG_RUNTIME_DIR", "PULSE_SERVER", "PULSE_CLIENTCONFIG", "DISPLAY"}};
  TempDir dir_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string problem_;
};

/// Plays float frames into sink "ci" on its own thread until destroyed.
/// `frame(i, out)` fills the `channels` samples of frame i.
class SinkPlayer {
 public:
  using FrameFn = std::function<void(std::size_t index, float* out)>;
  SinkPlayer(int channels, double rateHz, FrameFn frame);
  ~SinkPlayer();
  SinkPlayer(const SinkPlayer&) = delete;
  SinkPlayer& operator=(const SinkPlayer&) = delete;
  /// False when the playback stream could not open.
  bool ok() const { return ok_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> ok_{false};
  std::atomic<bool> opened_{false};
  std::thread thread_;
};

}  // namespace ostinel::test
