#pragma once
// The live engine: captures an input, tracks its tempo every 20 ms and keeps Arena in step.
//
// Threads: every public member runs on the main thread. Arena's tempo is read at start on a
// short-lived start worker, which hands the answer back through `MainThread`; capture runs on
// the sound server's thread; the tick runs on one dedicated "tempo" thread; resync runs on one
// background worker. None of these ever blocks the main thread, and none of them touches the
// engine's memory directly, so the engine may be destroyed while they still run.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/clock.h"
#include "engine/audio_capture.h"
#include "engine/engine_control.h"
#include "engine/input_device.h"
#include "engine/main_thread.h"

namespace ostinel {

/// The one live engine of the process; implements the window's `EngineControl`.
///
/// Usage from the application (main thread):
///   auto engine = std::make_unique<Engine>(myMainThread);   // real PulseAudio capture, steady clock
///   engine->setObserver([&] { window.refresh(engine->published()); });
///   engine->start(device, "127.0.0.1:8080", 0.5, 8.0);
/// `MainThread::post` must be callable from any thread and run its function later on the main thread.
/// The observer only reads `published()`; it must not call start, stop or resync itself.
class Engine final : public EngineControl {
 public:
  /// Engine with the PulseAudio capture and the steady clock.
  explicit Engine(std::shared_ptr<MainThread> mainThread);
  /// Engine with its collaborators injected (tests): `capture` makes each run's capture, `clock` gives
  /// the run's seconds and Arena's write throttle.
  Engine(std::shared_ptr<MainThread> mainThread, AudioCaptureFactory capture, std::shared_ptr<const Clock> clock);
  /// Stops what runs and lets the workers finish on their own; waits for them at most about a second.
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const PublishedState& published() const override;
  void setObserver(std::function<void()> observer) override;
  /// Ignored while a previous start is still waiting for Arena or the input.
  void start(std::optional<InputDevice> device, const std::string& host, double glideBpmPerSec,
             double confirmSec) override;
  void stop() override;
  void resync() override;

  /// True from `start` until its outcome (running or an error) has been published.
  bool isStarting() const;
  /// Writes every published value at once (the snapshot's demo); the observer is called once.
  void setPublishedForDemo(const PublishedState& values);

  /// Tick period of the "tempo" thread, seconds.
  static constexpr double tickPeriodSec = 0.020;
  /// Smallest time between two publications of a run, seconds.
  static constexpr double publishIntervalSec = 0.1;
  /// A tempo in Arena further than this from the last one sent counts as set by hand, BPM.
  static constexpr double handChangeBpm = 0.3;
  /// Meter decay per publication.
  static constexpr double levelDecay = 0.85;
  /// Slowest tempo the estimator considers, BPM.
  static constexpr double loBpm = Follower::defaultLoBpm;

  struct Core;  // shared with the workers' hand-overs; defined in engine.cpp

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace ostinel
