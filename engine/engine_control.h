#pragma once
// What the window and the headless mode see of the live engine: the start request, published
// state and the commands.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/command.h"
#include "common/input_channel.h"
#include "common/tempo_rules.h"
#include "engine/input/input_device.h"
#include "engine/outputs/output_status.h"
#include "tracking/beat_tracker.h"
#include "tracking/follower.h"
#include "tracking/section_events.h"

namespace ostinel {

/// Range of an output's latency offset, ms.
inline constexpr double minOutputOffsetMs = -200;
inline constexpr double maxOutputOffsetMs = 200;

/// Everything a start needs, one field per output. A new output adds its field here, its block in
/// `makeOutputs` and its row in the table of options (settings/options.h); tests fill it with
/// designated initialisers.
struct StartRequest {
  std::optional<InputDevice> device;  ///< none = the default input
  std::string channel = "1";          ///< the input's channel analysed: "N" from 1, or "mix" (input_channel.h)
  std::string host;                   ///< Arena's host text as typed; "" = no Arena
  double glideBpmPerSec = Follower::defaultGlideBpmPerSec;
  double confirmSec = Follower::defaultConfirmSec;
  double loBpm = Follower::defaultLoBpm;  ///< the octave's lower end: estimates fold into loBpm to 2·loBpm, BPM
  bool autoRange = false;                 ///< the range found from the music (loBpm only to begin with)
  bool barAuto = true;                    ///< the bar's 1 found from the music (else the first beat until a press)
  double jumpBpm = 0;                     ///< a new tempo this much away is jumped to, not glided to, BPM; 0 = never
  bool link = false;                      ///< join the Link session
  std::vector<std::string> oscTargets;    ///< "HOST:PORT" texts; empty = no OSC
  double linkOffsetMs = 0;                ///< Link's beats this much earlier than heard (far end shows them late), ms
  double oscOffsetMs = 0;                 ///< OSC beat messages this much earlier than heard, ms
  bool autoResync = false;                ///< resync Arena on the 1 each time the follower locks onto a new tempo
  bool midi = false;                      ///< MIDI clock out through JACK
  std::vector<std::string> midiPorts;     ///< JACK ports the clock port is connected to; empty = none
  double midiOffsetMs = 0;                ///< MIDI clock this much earlier than heard, ms
  bool page = false;  ///< the remote page shows the run: an output outside the engine, so none of its own is needed
  bool operator==(const StartRequest&) const = default;
};

/// The engine's published values; written and read on the main thread only.
struct PublishedState {
  bool running = false;
  double bpm = 0;  ///< BPM shown
  FollowState state = FollowState::hold;
  std::string note = "Press Start";
  double level = 0;              ///< linear peak, 1.0 = full scale
  double levelDbfs = floorDbfs;  ///< while running: the input's peak over the last second, dBFS
  bool noSignal = false;         ///< while running: no signal arrives (the follower holds)
  std::optional<std::string>
      silentChannel;  ///< while running: the chosen channel is silent, another has signal (the line)
  std::optional<std::string> error;
  std::vector<OutputStatus> outputs;        ///< each output's status while running; empty otherwise
  std::vector<std::string> skippedTargets;  ///< the last start's OSC targets that are not "HOST:PORT", as given
  std::vector<std::string> notices;         ///< the run's latest one-off events, oldest first (at most `maxNotices`)
  std::uint64_t noticesTotal = 0;         ///< one-off events since the engine was made (a reader's count of seen ones)
  HeardGrid beat;                         ///< the run's beat grid as heard; invalid when not running
  std::optional<double> inputLatencySec;  ///< the input latency the sound server reported last, s (read-only figure)
  bool rangeAuto = false;                 ///< while running: the range is found from the music
  double rangeLoBpm = 0;                  ///< while running: the range's lower end now, BPM (0 before the first report)
  std::optional<SectionEvent> lastTurn;   ///< while running: the latest breakdown, drop or phrase; none before one
  bool barAuto = true;                    ///< while running: the bar's 1 is found from the music
  static constexpr std::size_t maxNotices = 16;
};

/// The live engine as the window and the headless mode drive it (main thread only).
class EngineControl {
 public:
  virtual ~EngineControl() = default;
  /// Current published values.
  virtual const PublishedState& published() const = 0;
  /// Called on the main thread after every write of a published value.
  virtual void setObserver(std::function<void()> observer) = 0;
  /// Starts listening as `request` says. Returns at once.
  virtual void start(StartRequest request) = 0;
  /// Ends listening; never blocks.
  virtual void stop() = 0;
  /// Lines up the bar of the last run's outputs (Arena's resync, Link's beat 0) on a background thread.
  virtual void resync() = 0;
  // The 1 is the grid's beat nearest the press (see resync_point.h); Arena's trigger reaches it a bar later.
  /// Takes `command` from any control: resync as `resync()`, start and stop as `start` (with the
  /// start source's request, or else the last start's) and `stop`; the tempo commands reach the run
  /// and are ignored while not running. Each command taken is one notice naming its source.
  virtual void command(const Command& command) = 0;
  /// What a start command starts with: the window's settings as they are now. Empty: the last
  /// start's request (none before the first start).
  virtual void setStartSource(std::function<StartRequest()> source) = 0;
};

}  // namespace ostinel
