#pragma once
// One listening session: capture, tracking, outputs and the "tempo" thread that ticks every 20 ms.
//
// Threads: built on a start worker (or a test), then owned by the main thread, which calls
// `startTicking` and destroys it. `tick` runs on the run's own "tempo" thread once ticking (tests
// call it directly instead, without ticking). The capture feeds the buffer from its own thread.
// A tick never waits for the network: outputs do that on their own workers.
//
// Time bases (common/time_base.h). The tick's `nowSec` is the run's clock: seconds since
// `startTicking` on the engine's clock. The tracker's times are sample time (`SampleSec`). Each captured block comes
// stamped with when its first sample reached the input (the delivery time less the input latency
// the sound server reports for the stream); `HeardTime` turns that into an offset between the
// two, and everything the run hands on (offers, reports, resync points) is in heard time
// (`HeardSec`): seconds on the engine's clock when the sound reached the input. Without stamps (a capture that reports
// no latency, tests) a block's last sample counts as heard at the tick that took it.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/command.h"
#include "common/input_channel.h"
#include "engine/input/capture_buffer.h"
#include "engine/input/heard_time.h"
#include "engine/input/input_keeper.h"
#include "engine/input/signal_watch.h"
#include "engine/outputs/output.h"
#include "engine/outputs/output_status.h"
#include "tracking/tap_tempo.h"
#include "tracking/tracker.h"

namespace ostinel {

/// What a publishing tick hands to the main thread.
struct TickReport {
  double bpm = 0;  ///< the follower's current tempo, BPM
  FollowState state = FollowState::hold;
  std::string note;
  float peak = 0;                            ///< largest magnitude taken by this tick (1.0 = full scale)
  double levelDbfs = floorDbfs;              ///< the input's peak over the last second, dBFS
  bool noSignal = false;                     ///< no signal arrives (the note says so meanwhile)
  std::optional<std::string> silentChannel;  ///< the chosen channel is silent while another has signal
  std::vector<OutputStatus> outputs;         ///< each output's status, in the run's order
  std::optional<std::string> inputError;     ///< while the input has failed and no audio flows again
  std::optional<std::string> stoppedBy;      ///< the tick failed and ticks no more: why (the last report)
  std::vector<std::string> notices;          ///< one-off events since the last report (a hand change ignored)
  HeardGrid beat;                            ///< the grid after this tick, as heard
  std::optional<double> inputLatencySec;     ///< the input latency the sound server reported last, s
  bool rangeAuto = false;                    ///< the range is found from the music
  double rangeLoBpm = 0;                     ///< the range's lower end now, BPM
  std::uint64_t oneMoves = 0;                ///< how often the music has moved the bar's 1 (Tracker::oneMoves)
  bool barAuto = true;                       ///< the bar's 1 is found from the music now (a bar command changes it)
  std::optional<SectionEvent> lastTurn;      ///< the run's latest breakdown, drop or phrase; none before one
};

/// A run: owns its capture, `Tracker`, outputs, stop signal and tick thread.
class Run {
 public:
  /// Receives each publishing tick's report on the tick thread; must not block.
  using Publish = std::function<void(TickReport)>;

  /// What a run is made of.
  struct Parts {
    std::unique_ptr<Tracker> tracker;              ///< required
    std::vector<std::shared_ptr<Output>> outputs;  ///< of two hand changes, the one found later wins
    std::shared_ptr<CaptureBuffer> incoming;       ///< required; the input's captures fill it
    std::unique_ptr<InputKeeper> input;            ///< may be null (tests feed `incoming` directly)
    InputChannel channel;                          ///< the input's channel analysed (for the silent-channel line)
  };

  /// Tick period, seconds.
  static constexpr double tickPeriodSec = 0.020;
  /// Time between two publications, seconds.
  static constexpr double publishIntervalSec = 0.1;
  /// A tick this much short of the publication interval still publishes, seconds: the rounding
  /// of a clock's readings never skips a publication.
  static constexpr double publishSlackSec = 0.001;
  /// Outputs are asked to look for hand changes this long before an estimate is due, seconds:
  /// time for an answer from across a LAN, while a hand change waits at most this much longer
  /// than a look at the estimate itself would make it.
  static constexpr double lookLeadSec = 0.2;

  /// `clock` gives the tick thread's seconds; `publish` takes the reports.
  Run(Parts parts, std::shared_ptr<const Clock> clock, Publish publish);
  /// Ends the tick thread after its current tick, then the input, and stops the outputs; never
  /// waits for an attempt to reopen the input.
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  /// One tick at `nowSec` seconds since the run began: take the captured samples, keep the input
  /// open (reopening it after a failure, off this thread), track (applying
  /// a hand change an output found at an estimate, before the pulse), offer the tempo to every
  /// output, and publish if 0.1 s have passed since the last publication. Outputs are asked to
  /// look for hand changes once between estimates, `lookLeadSec` before the next is due.
  void tick(double nowSec);
  /// Main thread, once: the run begins now; ticks follow on the "tempo" thread, the first at once.
  void startTicking();
  /// Any thread: the grid's beat heard at `heard` becomes the 1, at the next tick.
  void placeOne(HeardSec heard);
  /// Any thread: a tempo command (half, double, tap, set tempo, range) taken at `heard` (a tap's
  /// beat), applied at the next tick with a notice naming its source; other
  /// kinds are ignored. Commands beyond `maxPendingCommands` waiting are dropped, and counted in
  /// one notice at that tick.
  void command(const Command& command, HeardSec heard);

  /// Commands kept for the next tick; a flood beyond this is dropped.
  static constexpr std::size_t maxPendingCommands = 64;
  /// Tap sequences kept at once (the window, page clients, OSC senders).
  static constexpr std::size_t maxTappers = 8;

  /// The tracking context (read it only while not ticking).
  const Tracker& tracker() const { return *tracker_; }
  /// The run's outputs.
  const std::vector<std::shared_ptr<Output>>& outputs() const { return outputs_; }

 private:
  void loop();

  std::unique_ptr<Tracker> tracker_;
  std::vector<std::shared_ptr<Output>> outputs_;
  std::shared_ptr<CaptureBuffer> incoming_;
  std::unique_ptr<InputKeeper> input_;
  std::shared_ptr<const Clock> clock_;
  Publish publish_;

  void mapTime(const CaptureTake& taken, double nowSec);
  void apply(const Command& command, HeardSec heard);

  std::vector<float> chunk_;
  HeardTime heard_;
  void watchInput(const CaptureTake& taken, double nowSec);
  SignalWatch signal_;
  ChannelWatch channelWatch_;
  std::optional<std::string> silentChannel_;  // told once, shown for the rest of the run
  std::optional<double> lastTickSec_;
  bool stamped_ = false;  // a stamped block has come: unstamped takes no longer guess
  std::optional<double> latencySec_;
  double lastPublish_ = 0;
  TickReport last_;                   // the latest report published, for the one that tells of a failed tick
  std::vector<std::string> notices_;  // since the last publication
  std::optional<SectionEvent> lastTurn_;
  bool lookAsked_ = false;  // since the last estimate
  double startSec_ = 0;

  // One tap sequence per tapper (see tapperOf in run.cpp), so that two people tapping at once
  // never make a third tempo; the one tapped longest ago goes when a new one comes past the limit.
  struct Tapper {
    std::string key;
    TapTempo taps;                    // on the run's heard time
    std::optional<HeardSec> lastTap;  // the last tap taken
  };
  std::vector<Tapper> tappers_;            // the most recently tapped last
  Tapper& tapper(const Command& command);  // the command's tapper, now the most recent

  std::mutex oneMutex_;
  std::optional<HeardSec> pendingOne_;  // guarded by oneMutex_
  struct TimedCommand {
    Command command;
    HeardSec heard;
  };
  std::vector<TimedCommand> pendingCommands_;  // guarded by oneMutex_
  std::size_t droppedCommands_ = 0;            // beyond maxPendingCommands since the last tick; guarded by oneMutex_

  std::mutex stopMutex_;
  std::condition_variable stopCv_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace ostinel
