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
};

/// Default start tempo of the offline run, BPM.
inline constexpr double defaultStartBpm = 128.0;

/// The parsed command line: mode and the arguments that mode uses.
struct Command {
  Mode mode = Mode::window;
  std::string path;                   ///< test: audio file; snapshot: PNG file
  double startBpm = defaultStartBpm;  ///< test: the follower's start tempo, BPM
  bool demo = false;                  ///< snapshot: draw sample values
  bool operator==(const Command&) const = default;
};

/// Dispatches `args` (program path first): "--test FILE" wins, then "--snapshot PNG", then
/// "--help"/"--version", otherwise the window.
Command parseCommandLine(std::span<const std::string> args);

/// The usage text printed by --help, one trailing line feed; `program` is the name shown.
std::string usageText(std::string_view program);

}  // namespace ostinel
