#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "common/number_text.h"
#include "common/tempo_rules.h"
#include "settings/settings.h"

namespace ostinel {
namespace {

// Index of the first argument from `from` on equal to `flag`, or args.size() when none.
std::size_t find(std::span<const std::string> args, std::string_view flag, std::size_t from = 0) {
  from = std::min(from, args.size());
  return static_cast<std::size_t>(std::find(args.begin() + static_cast<std::ptrdiff_t>(from), args.end(), flag) -
                                  args.begin());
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

Command usage(std::string error) {
  Command cmd;
  cmd.mode = Mode::invalid;
  cmd.error = std::move(error);
  return cmd;
}

Command modeOnly(Mode mode) {
  Command cmd;
  cmd.mode = mode;
  return cmd;
}

// A number option's value: finite and within [lo, hi] (shown with `decimals`); otherwise the error text.
std::optional<std::string> setNumber(std::optional<double>& field, std::string_view option, std::string_view value,
                                     double lo, double hi, int decimals, std::string_view unit) {
  const std::optional<double> v = parseWholeDouble(value);
  if (!v || !std::isfinite(*v) || *v < lo || *v > hi) {
    return std::string(option) + " must be a number from " + formatFixed(lo, decimals) + " to " +
           formatFixed(hi, decimals) + " " + std::string(unit) + ", not \"" + std::string(value) + "\"";
  }
  field = *v;
  return std::nullopt;
}

/// One option of the headless run: how --help shows it and how its value is taken.
struct ListenOption {
  std::string_view name;
  std::string_view value;  // what --help shows for its value; empty for a flag without value
  std::string_view help;
  // Stores `value` in the arguments; the error text when it is not acceptable.
  std::optional<std::string> (*apply)(ListenArgs& args, std::string_view value);
};

constexpr std::array<ListenOption, 7> listenOptions{{
    {"--device", "NAME|INDEX", "the input, by its exact name or its index (see --list-devices)",
     [](ListenArgs& a, std::string_view v) -> std::optional<std::string> {
       a.device = std::string(v);
       return std::nullopt;
     }},
    {"--host", "HOST:PORT", "Arena's web server; with Link on, \"\" for none",
     [](ListenArgs& a, std::string_view v) -> std::optional<std::string> {
       a.host = std::string(v);
       return std::nullopt;
     }},
    {"--glide", "BPM_PER_S", "glide rate, 0.1 to 2.0 BPM per second",
     [](ListenArgs& a, std::string_view v) {
       return setNumber(a.glide, "--glide", v, Settings::glide.min, Settings::glide.max, 1, "BPM/s");
     }},
    {"--confirm", "S", "confirm time, 4 to 20 seconds",
     [](ListenArgs& a, std::string_view v) {
       return setNumber(a.confirm, "--confirm", v, Settings::confirm.min, Settings::confirm.max, 0, "s");
     }},
    {"--link", "", "share the tempo with the Link session on the network",
     [](ListenArgs& a, std::string_view) -> std::optional<std::string> {
       a.link = true;
       return std::nullopt;
     }},
    {"--no-link", "", "stay out of the Link session",
     [](ListenArgs& a, std::string_view) -> std::optional<std::string> {
       a.link = false;
       return std::nullopt;
     }},
    {"--osc", "HOST:PORT", "send tempo and state over OSC to it; repeat for more targets",
     [](ListenArgs& a, std::string_view v) -> std::optional<std::string> {
       if (!a.osc) a.osc.emplace();
       a.osc->emplace_back(v);
       return std::nullopt;
     }},
}};

// The headless run's command line: every argument is --listen, --help or an option of the table.
Command parseListen(std::span<const std::string> args) {
  Command cmd;
  cmd.mode = Mode::listen;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--listen") continue;
    if (arg == "--help" || arg == "-h") return modeOnly(Mode::help);
    const auto option = std::find_if(listenOptions.begin(), listenOptions.end(),
                                     [&](const ListenOption& o) { return o.name == arg; });
    std::optional<std::string> error;
    if (option == listenOptions.end()) {
      error = "unknown option \"" + arg + "\" for --listen";
    } else if (option->value.empty()) {
      error = option->apply(cmd.listen, {});
    } else if (i + 1 >= args.size()) {
      error = arg + " needs a value (" + std::string(option->value) + ")";
    } else {
      error = option->apply(cmd.listen, args[++i]);
    }
    if (error) {
      return usage(*error);
    }
  }
  return cmd;
}

}  // namespace

Command parseCommandLine(std::span<const std::string> args) {
  Command cmd;
  // The path after --test is taken whatever it looks like, so it is never read as --plot.
  const std::size_t test = find(args, "--test");
  std::size_t plot = find(args, "--plot");
  if (plot == test + 1) plot = find(args, "--plot", plot + 1);
  std::size_t beats = find(args, "--beats");
  if (beats == test + 1) beats = find(args, "--beats", beats + 1);
  if (auto file = valueAfter(args, "--test")) {
    cmd.mode = Mode::test;
    cmd.path = *file;
    if (auto text = valueAfter(args, "--start")) {
      // A start outside what Arena holds (or NaN, inf) would run the whole log at nonsense.
      if (auto bpm = parseWholeDouble(*text); bpm && isUsableTempo(*bpm)) cmd.startBpm = *bpm;
    }
    if (plot < args.size()) {
      if (plot + 1 >= args.size()) return usage("--plot needs the path of a PNG file");
      cmd.plotPath = args[plot + 1];
    }
    if (beats < args.size()) {
      if (beats + 1 >= args.size()) return usage("--beats needs the path of a text file");
      cmd.beatsPath = args[beats + 1];
    }
    return cmd;
  }
  if (plot < args.size()) return usage("--plot draws a test run: use it with --test FILE");
  if (beats < args.size()) return usage("--beats writes a test run's beats: use it with --test FILE");
  if (auto png = valueAfter(args, "--snapshot")) {
    cmd.mode = Mode::snapshot;
    cmd.path = *png;
    cmd.demo = has(args, "--demo");
    return cmd;
  }
  if (has(args, "--listen")) return parseListen(args);
  if (has(args, "--list-devices")) return modeOnly(Mode::listDevices);
  // Only where no mode applies, so that a file named "--help" can still be tested.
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
  const std::string p(program);
  std::string listenLine = "       " + p + " --listen";
  std::string listenHelp;
  for (const ListenOption& o : listenOptions) {
    std::string shown(o.name);
    if (!o.value.empty()) shown.append(" ").append(o.value);
    listenLine.append(" [").append(shown).append("]");
    listenHelp.append("    ").append(shown).append(shown.size() < 21 ? 21 - shown.size() : 2, ' ');
    listenHelp.append(o.help).append("\n");
  }
  std::string text;
  text.append("Usage: ").append(p).append(" [--autostart]\n");
  text.append(listenLine).append("\n");
  for (const char* usage : {" --list-devices\n", " --test FILE [--start BPM] [--plot OUT.png] [--beats OUT.txt]\n",
                            " --snapshot OUT.png [--demo]\n", " --help | --version\n"}) {
    text.append("       ").append(p).append(usage);
  }
  text.append(
      "\n"
      "Follows the tempo of the music on an audio input and keeps Arena's tempo in step.\n"
      "\n"
      "  (no option)        open the window (live mode)\n"
      "  --autostart        open the window and start listening at once\n"
      "  --listen           listen without a window (for a booth box or a service): a header\n"
      "                     line, then the follower's log every 3 s and at each change of\n"
      "                     state on standard output; SIGINT or SIGTERM stops it. Options\n"
      "                     not given come from the window's settings and are not saved:\n");
  text.append(listenHelp);
  text.append(
      "  --list-devices     list the audio inputs: index, name, [default], [monitor]\n"
      "  --test FILE        analyse an audio file as fast as possible and print the\n"
      "                     follower's log every 3 s of audio (WAV, AIFF, FLAC, MP3,\n"
      "                     M4A/AAC, Ogg Vorbis, Opus; first channel only)\n"
      "  --start BPM        start tempo of --test, 20-500 (default 128)\n"
      "  --plot OUT.png     with --test: also draw the run into a PNG (tempo, estimates,\n"
      "                     target, state and beats over time; no display needed)\n"
      "  --beats OUT.txt    with --test: also write each beat as it was placed, one line\n"
      "                     each: seconds from the start of the file, place in the bar 1-4\n"
      "  --snapshot OUT.png draw the window off screen into a PNG\n"
      "  --demo             with --snapshot: show sample values\n"
      "  --help, -h         show this text\n"
      "  --version          show the version\n"
      "\n"
      "--test exits with status 1 when the file can't be read or the plot or the beats\n"
      "can't be written; --listen with status 1 when it can't start (Arena unreachable\n"
      "with Link off, no such input, no audio), 0 after a signal; a misused option exits\n"
      "with status 2.\n");
  return text;
}

}  // namespace ostinel
