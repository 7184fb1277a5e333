#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "common/authority.h"
#include "common/ip_network.h"
#include "common/number_text.h"
#include "common/osc_in_address.h"
#include "common/osc_targets.h"
#include "common/printable_text.h"
#include "common/tempo_rules.h"
#include "settings/settings.h"

namespace ostinel {
namespace {

CommandLine usage(std::string error) {
  CommandLine cmd;
  cmd.mode = Mode::invalid;
  cmd.error = std::move(error);
  return cmd;
}

CommandLine modeOnly(Mode mode) {
  CommandLine cmd;
  cmd.mode = mode;
  return cmd;
}

// A number option's range as the settings keep it, and the decimals it is shown with.
struct NumberRange {
  double lo;
  double hi;
  int decimals;
  std::string text() const { return formatFixed(lo, decimals) + " to " + formatFixed(hi, decimals); }
};
constexpr NumberRange glideRange{Settings::glide.min, Settings::glide.max, 1};
constexpr NumberRange confirmRange{Settings::confirm.min, Settings::confirm.max, 0};
constexpr NumberRange offsetRange{Settings::linkOffset.min, Settings::linkOffset.max, 0};
constexpr NumberRange rangeRange{Settings::range.min, Settings::range.max, 0};
constexpr NumberRange jumpRange{Settings::jump.min, Settings::jump.max, 0};
constexpr NumberRange startRange{minTempoBpm, maxTempoBpm, 0};

// A number option's value: finite and within `range`; otherwise the error text.
std::optional<std::string> setNumber(std::optional<double>& field, std::string_view option, std::string_view value,
                                     const NumberRange& range, std::string_view unit) {
  const std::optional<double> v = parseWholeDouble(value);
  if (!v || !std::isfinite(*v) || *v < range.lo || *v > range.hi) {
    return std::string(option) + " must be a number from " + range.text() + " " + std::string(unit) + ", not \"" +
           printableText(value) + "\"";
  }
  field = *v;
  return std::nullopt;
}

// A listening address option's value ("[ADDR:]PORT"); otherwise the error text.
std::optional<std::string> setListenAddress(std::optional<std::string>& field, std::string_view option,
                                            std::string_view value) {
  if (!parseOscInAddress(value))
    return std::string(option) + " must be " + listenAddressForm + ", not \"" + printableText(value) + "\"";
  field = std::string(value);
  return std::nullopt;
}

// What --help says of an option; a number option's range is filled in from the settings.
struct OptionHelp {
  constexpr OptionHelp(const char* words) : before(words) {}
  constexpr OptionHelp(const char* words, const NumberRange& numbers, const char* unitWords)
      : before(words), range(&numbers), after(unitWords) {}
  std::string text() const { return std::string(before) + (range ? range->text() + after : std::string()); }

  const char* before;
  const NumberRange* range = nullptr;
  const char* after = "";
};

/// One option of the headless run: how --help shows it and how its value is taken.
struct ListenOption {
  std::string_view name;
  std::string_view value;  // what --help shows for its value; empty for a flag without value
  OptionHelp help;
  // Stores `value` in the arguments; the error text when it is not acceptable.
  std::optional<std::string> (*apply)(ListenArgs& args, std::string_view value);
  // The value may be left off: the next argument is its value unless it is an option ("-...").
  bool valueOptional = false;
  // Whether the argument after this option at `i` in `args` is its value.
  bool takesValueAt(std::span<const std::string> args, std::size_t i) const {
    if (value.empty() || i + 1 >= args.size()) return false;
    return !valueOptional || !args[i + 1].starts_with("-");
  }
};

constexpr std::array<ListenOption, 19> listenOptions{{
    {"--device", "NAME|INDEX", "the input, by its exact name or its index (see --list-devices)",
     [](ListenArgs& a, std::string_view v) -> std::optional<std::string> {
       a.device = std::string(v);
       return std::nullopt;
     }},
    {"--host", "HOST:PORT", "Arena's web server; with Link on, \"\" for none",
     [](ListenArgs& a, std::string_view v) -> std::optional<std::string> {
       if (!v.empty() && !isValidAuthority(v))
         return "--host must be HOST or HOST:PORT (\"\" for none with Link on), not \"" + printableText(v) + "\"";
       a.host = std::string(v);
       return std::nullopt;
     }},
    {"--glide",
     "BPM_PER_S",
     {"glide rate, ", glideRange, " BPM per second"},
     [](ListenArgs& a, std::string_view v) { return setNumber(a.glide, "--glide", v, glideRange, "BPM/s"); }},
    {"--confirm",
     "S",
     {"confirm time, ", confirmRange, " seconds"},
     [](ListenArgs& a, std::string_view v) { return setNumber(a.confirm, "--confirm", v, confirmRange, "s"); }},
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
       // A target without its port would only be skipped once the run is going.
       if (parseOscTargets({std::string(v)}).valid.empty())
         return "--osc must be HOST:PORT, not \"" + printableText(v) + "\"";
       if (!a.osc) a.osc.emplace();
       a.osc->emplace_back(v);
       return std::nullopt;
     }},
    {"--link-offset",
     "MS",
     {"Link's beats this much earlier than heard, ", offsetRange, " ms"},
     [](ListenArgs& a, std::string_view v) { return setNumber(a.linkOffset, "--link-offset", v, offsetRange, "ms"); }},
    {"--osc-offset",
     "MS",
     {"OSC beat messages this much earlier than heard, ", offsetRange, " ms"},
     [](ListenArgs& a, std::string_view v) { return setNumber(a.oscOffset, "--osc-offset", v, offsetRange, "ms"); }},
    {"--auto-resync", "", "resync Arena on the 1 each time a new tempo locks",
     [](ListenArgs& a, std::string_view) -> std::optional<std::string> {
       a.autoResync = true;
       return std::nullopt;
     }},
    {"--midi", "[PORT]", "MIDI clock out through JACK, connected to the JACK port PORT; repeat for more ports",
     [](ListenArgs& a, std::string_view v) -> std::optional<std::string> {
       if (!a.midi) a.midi.emplace();
       if (!v.empty()) a.midi->emplace_back(v);
       return std::nullopt;
     },
     true},
    {"--midi-offset",
     "MS",
     {"MIDI clock this much earlier than heard, ", offsetRange, " ms"},
     [](ListenArgs& a, std::string_view v) { return setNumber(a.midiOffset, "--midi-offset", v, offsetRange, "ms"); }},
    {"--range",
     "LO|auto",
     {"tempo range LO to twice LO, LO from ", rangeRange, " BPM; auto: found from the music"},
     [](ListenArgs& a, std::string_view v) -> std::optional<std::string> {
       if (v == Settings::rangeAutoText) {
         a.rangeAuto = true;
         a.range.reset();
         return std::nullopt;
       }
       if (auto error = setNumber(a.range, "--range", v, rangeRange, "BPM")) {
         return "--range must be auto or a number from " + rangeRange.text() + " BPM, not \"" + printableText(v) + "\"";
       }
       a.rangeAuto = false;
       return std::nullopt;
     }},
    {"--jump",
     "BPM",
     {"jump to a new tempo this far away instead of gliding, ", jumpRange, " BPM (0 = never)"},
     [](ListenArgs& a, std::string_view v) { return setNumber(a.jump, "--jump", v, jumpRange, "BPM"); }},
    {"--bar", "auto|manual", "the bar's 1: auto found from the music (default), manual the first beat until a resync",
     [](ListenArgs& a, std::string_view v) -> std::optional<std::string> {
       if (v != Settings::barAutoText && v != Settings::barManualText) {
         return "--bar must be auto or manual, not \"" + printableText(v) + "\"";
       }
       a.barAuto = v == Settings::barAutoText;
       return std::nullopt;
     }},
    {"--osc-in", "[ADDR:]PORT", "take commands over OSC on this port (of this address only with ADDR)",
     [](ListenArgs& a, std::string_view v) { return setListenAddress(a.oscIn, "--osc-in", v); }},
    {"--osc-in-from", "LIST", "hear OSC commands only from these hosts and networks (10.0.0.5,192.168.1.0/24)",
     [](ListenArgs& a, std::string_view v) -> std::optional<std::string> {
       std::vector<std::string> entries = splitOscTargets(v);
       const IpNetworks networks = parseIpNetworks(entries);
       if (entries.empty() || !networks.invalid.empty())
         return "--osc-in-from must list host addresses or networks (ADDR/BITS), not \"" +
                printableText(networks.invalid.empty() ? v : networks.invalid.front()) + "\"";
       if (!a.oscInFrom) a.oscInFrom.emplace();
       for (std::string& e : entries) a.oscInFrom->push_back(std::move(e));
       return std::nullopt;
     }},
    {"--web", "[ADDR:]PORT", "serve the remote page on this port (of this address only with ADDR)",
     [](ListenArgs& a, std::string_view v) { return setListenAddress(a.web, "--web", v); }},
    {"--web-new-token", "", "make a new token for the remote page (the old page address stops working)",
     [](ListenArgs& a, std::string_view) -> std::optional<std::string> {
       a.webNewToken = true;
       return std::nullopt;
     }},
}};

// Options of the headless run that an offline run takes too.
constexpr std::array<std::string_view, 3> sharedWithTest{"--range", "--jump", "--bar"};

// The headless run's command line: every argument is --listen, --help or an option of the table.
CommandLine parseListen(std::span<const std::string> args) {
  CommandLine cmd;
  cmd.mode = Mode::listen;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--listen") continue;
    if (arg == "--help" || arg == "-h") return modeOnly(Mode::help);
    const auto option =
        std::find_if(listenOptions.begin(), listenOptions.end(), [&](const ListenOption& o) { return o.name == arg; });
    std::optional<std::string> error;
    if (option == listenOptions.end()) {
      error = "unknown option \"" + arg + "\" for --listen";
    } else if (option->takesValueAt(args, i)) {
      error = option->apply(cmd.listen, args[++i]);
    } else if (option->value.empty() || option->valueOptional) {
      error = option->apply(cmd.listen, {});
    } else {
      error = arg + " needs a value (" + std::string(option->value) + ")";
    }
    if (error) {
      return usage(*error);
    }
  }
  return cmd;
}

}  // namespace

namespace {

/// An option outside the headless run's table: whether it takes a value and what it goes with.
struct GeneralOption {
  std::string_view name;
  std::string_view missingValue;  // the error when its value is missing; empty for a flag
  std::string_view goesWith;      // what it needs when the line opens the window; empty when it decides the mode
};

constexpr std::array<GeneralOption, 13> generalOptions{{
    {"--test", "--test needs the path of an audio file", ""},
    {"--start", "--start needs a tempo in BPM", "--start sets the start tempo of --test FILE"},
    {"--plot", "--plot needs the path of a PNG file", ""},
    {"--beats", "--beats needs the path of a text file", ""},
    {"--events", "--events needs the path of a text file", ""},
    {"--snapshot", "--snapshot needs the path of a PNG file", ""},
    {"--demo", "", "--demo goes with --snapshot OUT.png"},
    {"--autostart", "", ""},
    {"--listen", "", ""},
    {"--list-devices", "", ""},
    {"--help", "", ""},
    {"-h", "", ""},
    {"--version", "", ""},
}};

// One argument read as an option, with its value when it takes one; `at` is its index on the line.
struct Given {
  std::string_view name;
  std::optional<std::string> value;
  std::size_t at = 0;
};

// The line read left to right: each option takes the next argument as its value whatever it
// looks like. Everything known is kept; `error` is the first argument that can't be read.
struct Reading {
  std::vector<Given> given;
  std::optional<std::string> error;

  const Given* first(std::string_view name) const {
    const auto it = std::find_if(given.begin(), given.end(), [&](const Given& g) { return g.name == name; });
    return it == given.end() ? nullptr : &*it;
  }
};

// The options that choose a mode, as the errors name them.
struct ModeOption {
  std::string_view name;
  std::string_view shown;
};
constexpr std::array<ModeOption, 5> modeOptions{{{"--test", "--test FILE"},
                                                 {"--snapshot", "--snapshot OUT.png"},
                                                 {"--listen", "--listen"},
                                                 {"--list-devices", "--list-devices"},
                                                 {"--autostart", "--autostart"}}};

// A line runs one mode: a second one, or a file given twice, would be left out without a word.
std::optional<std::string> moreThanOneMode(const Reading& line) {
  const ModeOption* chosen = nullptr;
  for (const Given& g : line.given) {
    const auto mode =
        std::find_if(modeOptions.begin(), modeOptions.end(), [&](const ModeOption& m) { return m.name == g.name; });
    if (mode == modeOptions.end()) continue;
    if (!chosen) {
      chosen = &*mode;
    } else if (chosen != &*mode) {
      return std::string(chosen->shown) + " and " + std::string(mode->shown) + " are two modes: give one";
    } else if (g.value) {
      return std::string(mode->shown) + " is given twice: give one";
    }
  }
  return std::nullopt;
}

// The first option given that the mode doesn't take (`allowed`), as a usage error saying what it goes with.
std::optional<std::string> optionOutsideItsMode(const Reading& line, std::span<const std::string_view> allowed) {
  for (const Given& g : line.given) {
    if (std::find(allowed.begin(), allowed.end(), g.name) != allowed.end()) continue;
    const auto general = std::find_if(generalOptions.begin(), generalOptions.end(),
                                      [&](const GeneralOption& o) { return o.name == g.name; });
    if (general != generalOptions.end() && !general->goesWith.empty()) return std::string(general->goesWith);
    const bool shared = std::find(sharedWithTest.begin(), sharedWithTest.end(), g.name) != sharedWithTest.end();
    return std::string(g.name) + (shared ? " goes with --listen or --test FILE" : " goes with --listen");
  }
  return std::nullopt;
}

// What each mode takes besides its own option; --help and --version are taken everywhere.
constexpr std::array<std::string_view, 11> testTakes{"--test", "--start", "--plot", "--beats", "--events", "--range",
                                                     "--jump", "--bar",   "--help", "-h",      "--version"};
constexpr std::array<std::string_view, 5> snapshotTakes{"--snapshot", "--demo", "--help", "-h", "--version"};
constexpr std::array<std::string_view, 4> windowTakes{"--autostart", "--help", "-h", "--version"};
constexpr std::array<std::string_view, 4> listDevicesTakes{"--list-devices", "--help", "-h", "--version"};

Reading readLine(std::span<const std::string> args) {
  Reading r;
  const auto fail = [&](std::string error) {
    if (!r.error) r.error = std::move(error);
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string_view name;
    std::string missing;
    const auto general = std::find_if(generalOptions.begin(), generalOptions.end(),
                                      [&](const GeneralOption& o) { return o.name == arg; });
    const auto listenOption =
        std::find_if(listenOptions.begin(), listenOptions.end(), [&](const ListenOption& o) { return o.name == arg; });
    if (general != generalOptions.end()) {
      name = general->name;
      missing = general->missingValue;
    } else if (listenOption != listenOptions.end()) {
      name = listenOption->name;
      if (listenOption->valueOptional) {
        Given g{name, std::nullopt, i};
        if (listenOption->takesValueAt(args, i)) g.value = args[++i];
        r.given.push_back(std::move(g));
        continue;
      }
      if (!listenOption->value.empty()) missing = arg + " needs a value (" + std::string(listenOption->value) + ")";
    } else {
      fail(arg.size() > 1 && arg.front() == '-'
               ? "unknown option \"" + arg + "\""
               : "unexpected argument \"" + arg + "\" (to analyse a file: --test FILE)");
      continue;
    }
    Given g{name, std::nullopt, i};
    if (!missing.empty()) {
      if (i + 1 >= args.size()) {
        fail(missing);
        continue;
      }
      g.value = args[++i];
    }
    r.given.push_back(std::move(g));
  }
  return r;
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string> args) {
  const Reading line = readLine(args);
  if (auto error = moreThanOneMode(line)) return usage(*error);
  const Given* test = line.first("--test");
  const Given* snapshot = line.first("--snapshot");
  // The headless run reads its own line, with its own messages.
  if (!test && !snapshot && line.first("--listen")) return parseListen(args);
  if (line.error) return usage(*line.error);

  CommandLine cmd;
  const Given* plot = line.first("--plot");
  const Given* beats = line.first("--beats");
  const Given* events = line.first("--events");
  if (test) {
    cmd.mode = Mode::test;
    cmd.path = *test->value;
    if (auto error = optionOutsideItsMode(line, testTakes)) return usage(*error);
    if (const Given* start = line.first("--start")) {
      // A start outside what Arena holds (or NaN, inf) would run the whole log at nonsense.
      std::optional<double> bpm;
      if (auto error = setNumber(bpm, "--start", *start->value, startRange, "BPM")) return usage(*error);
      cmd.startBpm = *bpm;
    }
    if (plot) cmd.plotPath = *plot->value;
    if (beats) cmd.beatsPath = *beats->value;
    if (events) cmd.eventsPath = *events->value;
    // The follower as a live run with these settings would have it.
    ListenArgs tuning;
    for (const Given& g : line.given) {
      if (g.name != "--range" && g.name != "--jump" && g.name != "--bar") continue;
      const auto option = std::find_if(listenOptions.begin(), listenOptions.end(),
                                       [&](const ListenOption& o) { return o.name == g.name; });
      if (auto error = option->apply(tuning, *g.value)) return usage(*error);
    }
    if (tuning.range) cmd.rangeBpm = *tuning.range;
    if (tuning.rangeAuto) cmd.rangeAuto = *tuning.rangeAuto;
    if (tuning.jump) cmd.jumpBpm = *tuning.jump;
    if (tuning.barAuto) cmd.barAuto = *tuning.barAuto;
    return cmd;
  }
  if (plot) return usage("--plot draws a test run: use it with --test FILE");
  if (beats) return usage("--beats writes a test run's beats: use it with --test FILE");
  if (events) return usage("--events writes a test run's breakdowns, drops and phrases: use it with --test FILE");
  if (snapshot) {
    if (auto error = optionOutsideItsMode(line, snapshotTakes)) return usage(*error);
    cmd.mode = Mode::snapshot;
    cmd.path = *snapshot->value;
    cmd.demo = line.first("--demo") != nullptr;
    return cmd;
  }
  if (line.first("--list-devices")) {
    if (auto error = optionOutsideItsMode(line, listDevicesTakes)) return usage(*error);
    return modeOnly(Mode::listDevices);
  }
  // Only where no mode applies, so that a file named "--help" can still be tested.
  for (const Given& g : line.given) {
    if (g.name == "--help" || g.name == "-h") return modeOnly(Mode::help);
    if (g.name == "--version") return modeOnly(Mode::version);
  }
  // The window takes --autostart and nothing else.
  if (auto error = optionOutsideItsMode(line, windowTakes)) return usage(*error);
  cmd.mode = Mode::window;
  return cmd;
}

namespace {

// What --help and the man page say of an option outside the headless run's table. `text` breaks
// its lines where --help breaks them; the man page joins them.
struct ModeHelp {
  std::string_view name;   // "(no option)" for the plain window
  std::string_view value;  // empty for a flag
  std::string text;
};

// The lines after the program's name in the usage, the window's first.
std::vector<std::string> synopsis() {
  std::string listen = "--listen";
  for (const ListenOption& o : listenOptions) {
    listen.append(" [").append(o.name);
    if (!o.value.empty()) listen.append(" ").append(o.value);
    if (o.valueOptional) listen.append("...");
    listen.append("]");
  }
  return {"[--autostart]",
          listen,
          "--list-devices",
          "--test FILE [--start BPM] [--range LO|auto] [--jump BPM] [--bar auto|manual] [--plot OUT.png] [--beats "
          "OUT.txt] [--events OUT.txt]",
          "--snapshot OUT.png [--demo]",
          "--help | --version"};
}

constexpr std::string_view summary =
    "Follows the tempo of the music on an audio input and keeps Arena's tempo in step.";

// The modes and options up to --listen, whose options follow it.
std::vector<ModeHelp> helpBeforeListenOptions() {
  return {
      {"(no option)", "", "open the window (live mode)"},
      {"--autostart", "", "open the window and start listening at once"},
      {"--listen", "",
       "listen without a window (for a booth box or a service): a header\n"
       "line, then the follower's log every 3 s and at each change of\n"
       "state on standard output; SIGINT, SIGTERM or SIGHUP stops it.\n"
       "Options not given come from the window's settings and are not\n"
       "saved:"},
  };
}

// The modes and options after the options of --listen.
std::vector<ModeHelp> helpAfterListenOptions() {
  return {
      {"--list-devices", "", "list the audio inputs: index, name, [default], [monitor]"},
      {"--test", "FILE",
       "analyse an audio file as fast as possible and print the\n"
       "follower's log every 3 s of audio (WAV, AIFF, FLAC, MP3,\n"
       "M4A/AAC, Ogg Vorbis, Opus; first channel only)"},
      {"--start", "BPM",
       "start tempo of --test, " + formatFixed(minTempoBpm, 0) + "-" + formatFixed(maxTempoBpm, 0) + " (default " +
           formatFixed(defaultStartBpm, 0) + ")"},
      {"--range, --jump, --bar", "", "with --test too: the follower and the bar as a live run would have them"},
      {"--plot", "OUT.png",
       "with --test: also draw the run into a PNG (tempo, estimates,\n"
       "target, state and beats over time; no display needed)"},
      {"--beats", "OUT.txt",
       "with --test: also write each beat as it was placed, one line\n"
       "each: seconds from the start of the file, place in the bar 1-4"},
      {"--events", "OUT.txt",
       "with --test: also write each breakdown, drop and phrase as it\n"
       "was found, one line each: seconds, name, bar"},
      {"--snapshot", "OUT.png", "draw the window off screen into a PNG"},
      {"--demo", "", "with --snapshot: show sample values"},
      {"--help, -h", "", "show this text"},
      {"--version", "", "show the version"},
  };
}

constexpr std::string_view exitStatus =
    "--test exits with status 1 when the file can't be read or the plot or the beats\n"
    "can't be written; --listen with status 1 when it can't start (Arena unreachable\n"
    "with Link off, no such input, no audio), breaks or can't write its log, 0 after a\n"
    "signal; an unknown option, a missing or unusable value, two modes or an option\n"
    "without its mode exits with status 2.";

// --help's two columns: the option from column 2, its text from column 21.
constexpr std::size_t helpTextColumn = 21;

void appendModeHelp(std::string& out, const ModeHelp& h) {
  std::string shown(h.name);
  if (!h.value.empty()) shown.append(" ").append(h.value);
  out.append("  ").append(shown);
  const std::size_t used = 2 + shown.size();
  out.append(used < helpTextColumn ? helpTextColumn - used : 1, ' ');
  std::size_t from = 0;
  for (std::size_t nl = h.text.find('\n'); nl != std::string::npos; nl = h.text.find('\n', from)) {
    out.append(h.text, from, nl - from).append("\n").append(helpTextColumn, ' ');
    from = nl + 1;
  }
  out.append(h.text, from).append("\n");
}

// Text for roff: backslashes and minus signs escaped, a line that would start a request guarded,
// and --help's line breaks joined into one paragraph.
std::string roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out.append("\\e");
    } else if (c == '-') {
      out.append("\\-");
    } else if (c == '\n') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// One option as a man page's tagged paragraph: its name in bold, its value in italics.
void appendManEntry(std::string& out, std::string_view name, std::string_view value, std::string_view text) {
  out.append(".TP\n");
  out.append(name.starts_with("-") ? "\\fB" + roff(name) + "\\fR" : roff(name));
  if (!value.empty()) out.append(" \\fI").append(roff(value)).append("\\fR");
  out.append("\n").append(roff(text)).append("\n");
}

}  // namespace

std::string usageText(std::string_view program) {
  const std::string p(program);
  const std::vector<std::string> lines = synopsis();
  std::string text = "Usage: " + p + " " + lines.front() + "\n";
  for (std::size_t i = 1; i < lines.size(); ++i)
    text.append("       ").append(p).append(" ").append(lines[i]).append("\n");
  text.append("\n").append(summary).append("\n\n");
  for (const ModeHelp& h : helpBeforeListenOptions()) appendModeHelp(text, h);
  for (const ListenOption& o : listenOptions) {
    std::string shown(o.name);
    if (!o.value.empty()) shown.append(" ").append(o.value);
    if (o.valueOptional) shown.append("...");
    text.append("    ").append(shown).append(shown.size() < 21 ? 21 - shown.size() : 2, ' ');
    text.append(o.help.text()).append("\n");
  }
  for (const ModeHelp& h : helpAfterListenOptions()) appendModeHelp(text, h);
  text.append("\n").append(exitStatus).append("\n");
  return text;
}

std::string manPageText(std::string_view version) {
  std::string page = ".TH OSTINEL 1 \"\" \"ostinel " + roff(version) + "\" \"User Commands\"\n";
  page.append(".SH NAME\nostinel \\- follow the tempo of the music and keep a VJ application in step\n");
  page.append(".SH SYNOPSIS\n");
  const std::vector<std::string> lines = synopsis();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) page.append(".br\n");
    page.append("\\fBostinel\\fR ").append(roff(lines[i])).append("\n");
  }
  page.append(".SH DESCRIPTION\n").append(roff(summary)).append("\n");
  page.append(".SH OPTIONS\n");
  for (const ModeHelp& h : helpBeforeListenOptions()) appendManEntry(page, h.name, h.value, h.text);
  page.append(".RS\n");
  for (const ListenOption& o : listenOptions) {
    appendManEntry(page, o.name, o.valueOptional ? std::string(o.value) + "..." : std::string(o.value), o.help.text());
  }
  page.append(".RE\n");
  for (const ModeHelp& h : helpAfterListenOptions()) appendManEntry(page, h.name, h.value, h.text);
  page.append(".SH EXIT STATUS\n").append(roff(exitStatus)).append("\n");
  page.append(
      ".SH FILES\n"
      ".TP\n"
      "\\fI~/.config/ostinel/ostinel.conf\\fR\n"
      "The window's settings, which \\fB\\-\\-listen\\fR uses for every option not given.\n"
      ".SH SEE ALSO\n"
      "\\fBsystemctl\\fR(1): the headless mode runs as the user service \\fIostinel.service\\fR "
      "(\\fBsystemctl \\-\\-user enable \\-\\-now ostinel\\fR), its log in \\fBjournalctl\\fR(1) "
      "(\\fBjournalctl \\-\\-user \\-u ostinel\\fR).\n");
  return page;
}

}  // namespace ostinel
