#pragma once
// Command-line dispatch: which mode the program runs in, decided before anything else starts.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/tempo_rules.h"
#include "tracking/follower.h"

namespace ostinel {

/// What the command line asks for.
enum class Mode {
  test,         ///< offline run over `path`, starting at `startBpm`
  snapshot,     ///< window drawn off screen into the PNG at `path`, demo values when `demo`
  window,       ///< the windowed application (it reads --autostart itself)
  listen,       ///< headless live run with the options in `listen`
  listDevices,  ///< the audio inputs on standard output
  help,         ///< usage on standard output
  version,      ///< version on standard output
  invalid,      ///< a usage error; `error` says what is wrong
};

/// Default start tempo of the offline run, BPM.
inline constexpr double defaultStartBpm = defaultTempoBpm;

/// Options of the headless run; what is not given comes from the window's settings.
struct ListenArgs {
  std::optional<std::string> device;                  ///< an input's exact name, or its index
  std::optional<std::string> host;                    ///< Arena's host text
  std::optional<double> glide;                        ///< BPM/s, within the glide slider's range
  std::optional<double> confirm;                      ///< s, within the confirm slider's range
  std::optional<bool> link;                           ///< join the Link session (--link) or not (--no-link)
  std::optional<std::vector<std::string>> osc;        ///< OSC targets "HOST:PORT", in the order given
  std::optional<double> linkOffset;                   ///< ms, within the offsets' range
  std::optional<double> oscOffset;                    ///< ms, within the offsets' range
  std::optional<bool> autoResync;                     ///< resync Arena on the 1 at each new lock
  std::optional<std::vector<std::string>> midi;       ///< MIDI clock on, connected to these JACK ports (maybe none)
  std::optional<double> midiOffset;                   ///< ms, within the offsets' range
  std::optional<double> range;                        ///< the octave's lower end, BPM, within the range setting's range
  std::optional<bool> rangeAuto;                      ///< the range found from the music (--range auto)
  std::optional<double> jump;                         ///< BPM, within the jump setting's range; 0 = off
  std::optional<bool> barAuto;                        ///< the bar's 1 found from the music (--bar auto|manual)
  std::optional<std::string> oscIn;                   ///< OSC in's "[ADDR:]PORT"
  std::optional<std::vector<std::string>> oscInFrom;  ///< the senders OSC in hears, hosts or networks
  std::optional<std::string> web;                     ///< the remote page's "[ADDR:]PORT"
  bool webNewToken = false;                           ///< replace the remote page's token before the start
  bool operator==(const ListenArgs&) const = default;
};

/// The parsed command line: mode and the arguments that mode uses.
struct CommandLine {
  Mode mode = Mode::window;
  std::string path;                          ///< test: audio file; snapshot: PNG file
  double startBpm = defaultStartBpm;         ///< test: the follower's start tempo, BPM
  double rangeBpm = Follower::defaultLoBpm;  ///< test: the octave's lower end (--range), BPM
  bool rangeAuto = false;                    ///< test: the range found from the music (--range auto)
  double jumpBpm = 0;                        ///< test: jump to a new tempo this far away (--jump), BPM; 0 = glide
  bool barAuto = true;                       ///< test: the bar's 1 found from the music (--bar auto|manual)
  bool demo = false;                         ///< snapshot: draw sample values
  ListenArgs listen;                         ///< listen: the options given
  std::string plotPath;                      ///< test: PNG file for the run's picture ("" for none)
  std::string beatsPath;                     ///< test: text file for the run's beats ("" for none)
  std::string eventsPath;                    ///< test: text file for its breakdowns, drops, phrases ("" for none)
  std::string error;                         ///< invalid: one line saying what is wrong
  bool operator==(const CommandLine&) const = default;
};

/// Dispatches `args` (program path first): "--test FILE" (with "--plot PNG", "--beats TXT",
/// "--range LO|auto", "--jump BPM") wins,
/// then "--snapshot PNG", then "--listen" with its options (anything else on that line is an
/// error), "--list-devices", "--help"/"--version", otherwise the window, which takes "--autostart"
/// alone. An unknown option, a stray argument, an option without its value, "--plot" or "--beats"
/// outside a test run and an option without its mode are usage errors naming it.
CommandLine parseCommandLine(std::span<const std::string> args);

/// The usage text printed by --help, one trailing line feed; `program` is the name shown.
std::string usageText(std::string_view program);

/// The manual page ostinel(1) in roff, from the same options and texts as usageText; `version`
/// is the program's version shown in its header.
std::string manPageText(std::string_view version);

}  // namespace ostinel
