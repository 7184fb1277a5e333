#pragma once
// Command-line dispatch: which mode the program runs in, decided before anything else starts.

#include <span>
#include <string>
#include <string_view>

namespace ostinel {

/// What the command line asks for.
enum class Mode {
  test,      ///< offline run over `path`, starting at `startBpm`
  snapshot,  ///< window drawn off screen into the PNG at `path`, demo values when `demo`
  window,    ///< the windowed application (it reads --autostart itself)
  help,      ///< usage on standard output
  version,   ///< version on standard output
  usage,     ///< a misused option: `error` on standard error, status 2
};

/// Default start tempo of the offline run, BPM.
inline constexpr double defaultStartBpm = 128.0;

/// The parsed command line: mode and the arguments that mode uses.
struct Command {
  Mode mode = Mode::window;
  std::string path;                   ///< test: audio file; snapshot: PNG file
  double startBpm = defaultStartBpm;  ///< test: the follower's start tempo, BPM
  bool demo = false;                  ///< snapshot: draw sample values
  std::string plotPath;               ///< test: PNG file for the run's picture ("" for none)
  std::string error;                  ///< usage: what is wrong, one line without line feed
  bool operator==(const Command&) const = default;
};

/// Dispatches `args` (program path first): "--test FILE" (with "--plot PNG") wins, then
/// "--snapshot PNG", then "--help"/"--version", otherwise the window. "--plot" anywhere but in a
/// test run, or without a path, is a usage error.
Command parseCommandLine(std::span<const std::string> args);

/// The usage text printed by --help, one trailing line feed; `program` is the name shown.
std::string usageText(std::string_view program);

}  // namespace ostinel
