#pragma once
// Command-line dispatch: which mode the program runs in, decided before anything else starts.
// The options of the runs, their help and their checks come from the table of options.
//
// Threads: pure functions, any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/tempo_rules.h"
#include "settings/options.h"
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
inline constexpr double defaultStartBpm = option::start.fallback;

/// Options of the headless run: those given, read into fresh settings; the rest come from the
/// window's settings.
struct ListenArgs {
  StoredSettings values;             ///< the given options' values (a list holds only what was given)
  std::vector<const Option*> given;  ///< the rows given, each once, in the order first given
  /// Whether the line gives `row`.
  bool has(const Option& row) const;
  /// The same values and rows given, whatever their order.
  bool operator==(const ListenArgs& other) const;
};

/// The parsed command line: mode and the arguments that mode uses.
struct CommandLine {
  Mode mode = Mode::window;
  std::string path;                   ///< test: audio file; snapshot: PNG file
  double startBpm = defaultStartBpm;  ///< test: the follower's start tempo, BPM
  StoredSettings tuning;              ///< test: the table's defaults under the rows given (--range, --jump)
  bool demo = false;                  ///< snapshot: draw sample values
  ListenArgs listen;                  ///< listen: the options given
  std::string plotPath;               ///< test: PNG file for the run's picture ("" for none)
  std::string beatsPath;              ///< test: text file for the run's beats ("" for none)
  std::string eventsPath;             ///< test: text file for its breakdowns, drops and phrases ("" for none)
  std::string error;                  ///< invalid: one line saying what is wrong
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

/// The manual page ostinel(1) in roff, from the same options and texts as usageText, with
/// examples and the settings file's keys; `version` and `date` (the release's, "YYYY-MM-DD") are
/// shown in its header.
std::string manPageText(std::string_view version, std::string_view date);

}  // namespace ostinel
