#include "app/command_line.h"

#include <algorithm>
#include <cstddef>

#include "common/number_text.h"

namespace ostinel {
namespace {

// Index of the first argument equal to `flag`, or args.size() when none.
std::size_t find(std::span<const std::string> args, std::string_view flag) {
  return static_cast<std::size_t>(
      std::find(args.begin(), args.end(), flag) - args.begin());
}

// The argument after the first `flag`, when there is one.
std::optional<std::string> valueAfter(std::span<const std::string> args, std::string_view flag) {
  const std::size_t i = find(args, flag);
  if (i + 1 < args.size()) return args[i + 1];
  return std::nullopt;
}

bool has(std::span<const std::string> args, std::string_view flag) {
  return find(args, flag) < args.size();
}

}  // namespace

Command parseCommandLine(std::span<const std::string> args) {
  Command cmd;
  if (auto file = valueAfter(args, "--test")) {
    cmd.mode = Mode::test;
    cmd.path = *file;
    if (auto text = valueAfter(args, "--start")) {
      if (auto bpm = parseWholeDouble(*text)) cmd.startBpm = *bpm;
    }
    return cmd;
  }
  if (auto png = valueAfter(args, "--snapshot")) {
    cmd.mode = Mode::snapshot;
    cmd.path = *png;
    cmd.demo = has(args, "--demo");
    return cmd;
  }
  // Only where neither mode applies, so that a file named "--help" can still be tested.
  const std::size_t help = std::min(find(args, "--help"), find(args, "-h"));
  const std::size_t version = find(args, "--version");
  if (help < args.size() || version < args.size()) {
    cmd.mode = help < version ? Mode::help : Mode::version;
    return cmd;
  }
  cmd.mode = Mode::window;
  return cmd;
}

std::string usageText(std::string_view program) {
  std::string p(program);
  return "Usage: " + p + " [--autostart]\n"
         "       " + p + " --test FILE [--start BPM]\n"
         "       " + p + " --snapshot OUT.png [--demo]\n"
         "       " + p + " --help | --version\n"
         "\n"
         "Follows the tempo of the music on an audio input and keeps Arena's tempo in step.\n"
         "\n"
         "  (no option)        open the window (live mode)\n"
         "  --autostart        open the window and start listening at once\n"
         "  --test FILE        analyse an audio file as fast as possible and print the\n"
         "                     follower's log every 3 s of audio (WAV, AIFF, FLAC, MP3,\n"
         "                     M4A/AAC, Ogg Vorbis, Opus; first channel only)\n"
         "  --start BPM        start tempo of --test (default 128)\n"
         "  --snapshot OUT.png draw the window off screen into a PNG\n"
         "  --demo             with --snapshot: show sample values\n"
         "  --help, -h         show this text\n"
         "  --version          show the version\n"
         "\n"
         "--test exits with status 1 when the file can't be read.\n";
}

}  // namespace ostinel
