#pragma once
// The live engine: one run at a time, started off the main thread, published on it.
//
// Threads: every public member runs on the main thread. A start's blocking work (Arena's tempo,
// opening the input) runs on a short-lived start worker that hands its outcome back through
// `MainThread`; a run ticks on its own "tempo" thread and publishes through `MainThread` too;
// capture runs on the sound server's thread; each output does its network work on its own worker;
// resync presses run on the engine's resync thread. None of these ever blocks the main thread,
// and a hand-over that arrives after the engine is gone does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/worker_threads.h"
#include "engine/engine_control.h"
#include "engine/input/audio_capture.h"
#include "engine/input/input_device.h"
#include "engine/main_thread.h"
#include "engine/outputs/make_outputs.h"
#include "engine/resync_queue.h"

namespace ostinel {

class Output;
class Run;
struct StartOutcome;
struct TickReport;

/// The one live engine of the process; implements the window's `EngineControl`.
///
/// Usage from the application (main thread):
///   auto engine = std::make_unique<Engine>(myMainThread);   // real PulseAudio capture, steady clock
///   engine->setObserver([&] { window.refresh(engine->published()); });
///   engine->start({.device = device, .host = "127.0.0.1:8080"});
/// `MainThread::post` must be callable from any thread and run its function later on the main thread.
/// The observer only reads `published()`; it must not call start, stop or resync itself.
class Engine final : public EngineControl {
 public:
  /// Where the engine is between start and stop.
  enum class Phase {
    idle,      ///< no run (before the first start, after a stop or a failed start)
    starting,  ///< a start waits for Arena and the input
    running,   ///< a run ticks
  };

  /// Engine with the PulseAudio capture and the steady clock.
  explicit Engine(std::shared_ptr<MainThread> mainThread);
  /// Engine with its collaborators injected (tests): `capture` makes each run's capture, `clock` gives
  /// the run's seconds, Arena's write throttle and the outputs' health, `outputs` makes each run's
  /// outputs (none = `makeOutputs`).
  Engine(std::shared_ptr<MainThread> mainThread, AudioCaptureFactory capture, std::shared_ptr<const Clock> clock,
         OutputFactory outputs = {});
  /// Stops what runs; never waits for the network (about a second at most for the resync thread).
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const PublishedState& published() const override;
  void setObserver(std::function<void()> observer) override;
  /// Ignored while a previous start is still waiting for Arena or the input. A start while running
  /// replaces the run once the new one is ready.
  void start(StartRequest request) override;
  void stop() override;
  void resync() override;
  void command(const Command& command) override;
  void setStartSource(std::function<StartRequest()> source) override { startSource_ = std::move(source); }
  /// Main thread: `sink` gets each one-off event as it is published, in order, every one (the
  /// published `notices` keep only the latest). Empty: none.
  void setNoticeSink(std::function<void(const std::string&)> sink) { noticeSink_ = std::move(sink); }

  /// The engine's phase.
  Phase phase() const { return phase_; }
  /// True from `start` until its outcome (running or an error) has been published.
  bool isStarting() const { return phase_ == Phase::starting; }

  /// A lock this far from the previous lock's tempo is a new tempo (auto-resync), BPM.
  static constexpr double newLockBpm = 0.5;
  /// Meter decay per publication.
  static constexpr double levelDecay = 0.85;

 private:
  template <typename T>
  void publish(T PublishedState::*field, T value);
  void finishStart(std::uint64_t token, StartOutcome outcome);
  void publishTick(std::uint64_t token, const TickReport& report);
  // Resyncs `outputs` on the 1 nearest now (the tracker's bar too while a run ticks); false when a
  // resync was taken less than a beat ago (a flood of presses is one press).
  bool resyncOn(std::vector<std::shared_ptr<Output>> outputs, bool onGridsOne = false);
  // One beat at the tempo shown, seconds.
  double beatSec() const;
  // The tempo the last run's named output (Arena, else Link) was left at, BPM.
  std::optional<double> leftAtBpm() const;
  // Appends one-off events to the published notices (the newest `maxNotices` are kept).
  void addNotices(const std::vector<std::string>& notices);

  std::shared_ptr<MainThread> mainThread_;
  AudioCaptureFactory captureFactory_;
  OutputFactory outputFactory_;
  std::shared_ptr<const Clock> clock_;

  PublishedState published_;
  std::function<void()> observer_;
  std::function<void(const std::string&)> noticeSink_;

  Phase phase_ = Phase::idle;
  std::uint64_t nextToken_ = 1;
  std::uint64_t startToken_ = 0;             // the start in progress; 0 = none
  std::uint64_t runToken_ = 0;               // the run whose publications count; 0 = none
  std::string noteBeforeStart_;              // shown again when a start fails
  bool pendingAutoResync_ = false;           // the start in progress's request
  std::optional<StartRequest> lastRequest_;  // the last start's, for a start command without a source
  std::function<StartRequest()> startSource_;
  std::unique_ptr<Run> run_;
  std::vector<std::shared_ptr<Output>> lastOutputs_;           // the current or last run's, for resync
  std::optional<OutputKind> tempoHolder_ = OutputKind::arena;  // the output the stop note names
  bool autoResync_ = false;                                    // the current run's request
  std::optional<double> lockedBpm_;                            // the tempo of the current run's last lock
  bool barAuto_ = true;                                        // the current run's bar is found from the music
  bool pendingBarAuto_ = true;                                 // the start in progress's
  std::uint64_t oneMoves_ = 0;                                 // the run's moves of the 1 seen so far
  std::optional<double> lastResyncSec_;                        // when the last resync was taken, engine's clock

  ResyncQueue resyncs_;
  WorkerThreads starters_;
  // Hand-overs hold this weakly: once the engine is gone they find it expired and do nothing.
  std::shared_ptr<Engine*> self_;
};

}  // namespace ostinel
