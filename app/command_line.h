#pragma once
// Command-line dispatch: which mode the program runs in, decided before anything else starts.

#include <optional>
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

/// The parsed command line: mode and the arguments that mode uses.
struct Command {
  Mode mode = Mode::window;
  std::string path;         ///< test: audio file; snapshot: PNG file
  double startBpm = 128.0;  ///< test: the follower's start tempo, BPM
  bool demo = false;        ///< snapshot: draw sample values
  bool operator==(const Command&) const = default;
};

/// Default start tempo of the offline run, BPM.
inline constexpr double defaultStartBpm = 128.0;

/// Dispatches `args` (program path first): "--test FILE" wins, then "--snapshot PNG", then
/// "--help"/"--version", otherwise the window.
Command parseCommandLine(std::span<const std::string> args);

/// Parses the whole of `text` as a C-locale floating-point number (decimal, hexadecimal, inf,
/// nan); empty when there is a leading blank, trailing text or no number at all.
std::optional<double> parseWholeDouble(std::string_view text);

/// The usage text printed by --help, one trailing line feed; `program` is the name shown.
std::string usageText(std::string_view program);

}  // namespace ostinel
