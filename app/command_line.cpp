#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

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

// The row of `flag` that `mode` takes; none when it takes no such option.
const Option* rowFor(std::string_view flag, OptionMode mode) {
  const Option* row = optionByFlag(flag);
  return row && row->takes(mode) ? row : nullptr;
}

// Whether the argument after a row's option at `i` in `args` is its value.
bool takesValueAt(const Option& row, std::span<const std::string> args, std::size_t i) {
  if (row.value.empty() || i + 1 >= args.size()) return false;
  return !row.valueOptional || !args[i + 1].starts_with("-");
}

// Reads `value` of `row` into `args`; the usage error when the row can't take it.
std::optional<std::string> give(ListenArgs& args, const Option& row, std::string_view value) {
  if (auto refusal = applyOption(row, args.values, value)) return refusalText(row.flag, *refusal);
  if (!args.has(row)) args.given.push_back(&row);
  return std::nullopt;
}

// The headless run's command line: every argument is --listen, --help or a row it takes.
CommandLine parseListen(std::span<const std::string> args) {
  CommandLine cmd;
  cmd.mode = Mode::listen;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--listen") continue;
    if (arg == "--help" || arg == "-h") return modeOnly(Mode::help);
    const Option* row = rowFor(arg, listenMode);
    std::optional<std::string> error;
    if (!row) {
      error = "unknown option \"" + arg + "\" for --listen";
    } else if (takesValueAt(*row, args, i)) {
      error = give(cmd.listen, *row, args[++i]);
    } else if (row->value.empty() || row->valueOptional) {
      error = give(cmd.listen, *row, {});
    } else {
      error = arg + " needs a value (" + std::string(row->value) + ")";
    }
    if (error) return usage(*error);
  }
  return cmd;
}

/// An option outside the table of options: whether it takes a value and what it goes with.
struct GeneralOption {
  std::string_view name;
  // readLine() takes the next argument as the value exactly when this text isn't empty.
  std::string_view missingValue;  // the error when its value is missing; empty for a flag
  std::string_view goesWith;      // what it needs when the line opens the window; empty when it decides the mode
};

constexpr std::array<GeneralOption, 13> generalOptions{{
    {"--test", "--test needs the path of an audio file", ""},
    {option::start.flag, "--start needs a tempo in BPM", "--start sets the start tempo of --test FILE"},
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

const GeneralOption* generalOption(std::string_view name) {
  const auto it = std::find_if(generalOptions.begin(), generalOptions.end(),
                               [&](const GeneralOption& o) { return o.name == name; });
  return it == generalOptions.end() ? nullptr : &*it;
}

// One argument read as an option, with its value when it takes one; `at` is its index on the line.
struct Given {
  // Views a name in one of the static tables, not the argument itself; the value, in contrast, is
  // a copy.
  std::string_view name;
  std::optional<std::string> value;
  std::size_t at = 0;
};

// The line read left to right: each option takes the next argument as its value whatever it
// looks like. Everything known is kept; `error` is the first argument that can't be read.
struct Reading {
  std::vector<Given> given;
  std::optional<std::string> error;

  // The first occurrence wins: --test a.wav --test b.wav analyses a.wav. The pointer reaches into
  // given, so it holds only while the Reading lives and given isn't changed.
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

// The first option given that the mode doesn't take (`allowed`, and the rows of `rows` when it is
// a mode of the table), as a usage error saying what it goes with.
std::optional<std::string> optionOutsideItsMode(const Reading& line, std::span<const std::string_view> allowed,
                                                unsigned rows = 0) {
  for (const Given& g : line.given) {
    if (std::find(allowed.begin(), allowed.end(), g.name) != allowed.end()) continue;
    const Option* row = optionByFlag(g.name);
    if (row && (row->modes & rows) != 0) continue;
    const GeneralOption* general = generalOption(g.name);
    if (general && !general->goesWith.empty()) return std::string(general->goesWith);
    const bool shared = row && row->takes(testMode);
    return std::string(g.name) + (shared ? " goes with --listen or --test FILE" : " goes with --listen");
  }
  return std::nullopt;
}

// What each mode takes besides its own option; --help and --version are taken everywhere.
constexpr std::array<std::string_view, 7> testTakes{"--test", "--plot", "--beats",  "--events",
                                                    "--help", "-h",     "--version"};
constexpr std::array<std::string_view, 5> snapshotTakes{"--snapshot", "--demo", "--help", "-h", "--version"};
constexpr std::array<std::string_view, 4> windowTakes{"--autostart", "--help", "-h", "--version"};
constexpr std::array<std::string_view, 4> listDevicesTakes{"--list-devices", "--help", "-h", "--version"};

// The argument at `i` as a row of the headless run (see readLine); false when it is none.
bool readRow(std::span<const std::string> args, std::size_t& i, Reading& r, std::string& missing) {
  const Option* row = rowFor(args[i], listenMode);
  if (!row) return false;
  Given g{row->flag, std::nullopt, i};
  if (row->valueOptional) {
    if (takesValueAt(*row, args, i)) g.value = args[++i];
    r.given.push_back(std::move(g));
    return true;
  }
  if (!row->value.empty()) missing = args[i] + " needs a value (" + std::string(row->value) + ")";
  return false;
}

Reading readLine(std::span<const std::string> args) {
  Reading r;
  const auto fail = [&](std::string error) {
    if (!r.error) r.error = std::move(error);
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string_view name;
    std::string missing;
    if (const GeneralOption* general = generalOption(arg)) {
      name = general->name;
      missing = general->missingValue;
    } else if (readRow(args, i, r, missing)) {
      continue;
    } else if (const Option* row = rowFor(arg, listenMode)) {
      name = row->flag;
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

// An offline run: its file, its start tempo, its outputs and the follower's settings.
CommandLine parseTest(const Reading& line, const Given& test) {
  CommandLine cmd;
  cmd.mode = Mode::test;
  cmd.path = *test.value;
  if (auto error = optionOutsideItsMode(line, testTakes, testMode)) return usage(*error);
  if (const Given* plot = line.first("--plot")) cmd.plotPath = *plot->value;
  if (const Given* beats = line.first("--beats")) cmd.beatsPath = *beats->value;
  if (const Given* events = line.first("--events")) cmd.eventsPath = *events->value;
  if (const Given* start = line.first(option::start.flag)) {
    // A start outside what Arena holds (or NaN, inf) would run the whole log at nonsense.
    if (auto refusal = readNumber(option::start, *start->value, cmd.startBpm))
      return usage(refusalText(option::start.flag, *refusal));
  }
  // The follower as a live run with these settings would have it.
  for (const Given& g : line.given) {
    const Option* row = rowFor(g.name, testMode);
    if (!row || row == &option::start) continue;
    if (auto refusal = applyOption(*row, cmd.tuning, g.value.value_or("")))
      return usage(refusalText(row->flag, *refusal));
  }
  return cmd;
}

// A line that is neither a test run nor the headless run: the snapshot, the list of inputs,
// help and version, or the window.
CommandLine parseOtherModes(const Reading& line) {
  if (line.first("--plot")) return usage("--plot draws a test run: use it with --test FILE");
  if (line.first("--beats")) return usage("--beats writes a test run's beats: use it with --test FILE");
  if (line.first("--events"))
    return usage("--events writes a test run's breakdowns, drops and phrases: use it with --test FILE");
  if (const Given* snapshot = line.first("--snapshot")) {
    if (auto error = optionOutsideItsMode(line, snapshotTakes)) return usage(*error);
    CommandLine cmd;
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
  return modeOnly(Mode::window);
}

}  // namespace

bool ListenArgs::has(const Option& row) const { return std::find(given.begin(), given.end(), &row) != given.end(); }

bool ListenArgs::operator==(const ListenArgs& other) const {
  return values == other.values &&
         std::is_permutation(given.begin(), given.end(), other.given.begin(), other.given.end());
}

CommandLine parseCommandLine(std::span<const std::string> args) {
  const Reading line = readLine(args);
  if (auto error = moreThanOneMode(line)) return usage(*error);
  const Given* test = line.first("--test");
  // The headless run reads its own line, with its own messages.
  if (!test && !line.first("--snapshot") && line.first("--listen")) return parseListen(args);
  if (line.error) return usage(*line.error);
  if (test) return parseTest(line, *test);
  return parseOtherModes(line);
}

namespace {

// What --help and the man page say of an option outside the headless run's table. `text` breaks
// its lines where --help breaks them; the man page joins them.
struct ModeHelp {
  std::string name;   // "(no option)" for the plain window
  std::string value;  // empty for a flag
  std::string text;
};

// The lines after the program's name in the usage, the window's first.
// A row's option as --help shows it: "--midi [PORT]...".
std::string shownOption(const Option& row) {
  std::string shown(row.flag);
  if (!row.value.empty()) shown.append(" ").append(row.value);
  if (row.valueOptional) shown.append("...");
  return shown;
}

// The rows `mode` takes, in the table's order.
std::vector<const Option*> rowsOf(OptionMode mode) {
  std::vector<const Option*> rows;
  for (const Option* row : allOptions)
    if (!row->flag.empty() && row->takes(mode)) rows.push_back(row);
  return rows;
}

std::vector<std::string> synopsis() {
  std::string listen = "--listen";
  for (const Option* row : rowsOf(listenMode)) listen.append(" [").append(shownOption(*row)).append("]");
  std::string test = "--test FILE";
  for (const Option* row : rowsOf(testMode)) test.append(" [").append(shownOption(*row)).append("]");
  test.append(" [--plot OUT.png] [--beats OUT.txt] [--events OUT.txt]");
  return {"[--autostart]", listen, "--list-devices", test, "--snapshot OUT.png [--demo]", "--help | --version"};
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
  std::string shared;
  // The channel has its own words under --test.
  for (const Option* row : rowsOf(testMode))
    if (row->takes(listenMode) && row != &option::channel) shared.append(shared.empty() ? "" : ", ").append(row->flag);
  return {
      {"--list-devices", "", "list the audio inputs: index, name, [default], [monitor]"},
      {"--test", "FILE",
       "analyse an audio file as fast as possible and print the\n"
       "follower's log every 3 s of audio (WAV, AIFF, FLAC, MP3,\n"
       "M4A/AAC, Ogg Vorbis, Opus); --channel N|mix chooses its channel\n"
       "as for --listen (default 1)"},
      {std::string(option::start.flag), std::string(option::start.value), option::start.helpText()},
      {shared, "", "with --test too: the follower as a live run would have it"},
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
    "--test exits with status 1 when the file can't be read or the plot, the beats or\n"
    "the events can't be written, 2 when the file lacks the --channel asked for;\n"
    "--listen with status 1 when it can't start (Arena unreachable with Link off, no\n"
    "such input, no audio), breaks or can't write its log, 0 after a signal, 2 when\n"
    "the --device lacks the --channel asked for; an unknown option, a missing or\n"
    "unusable value, two modes, an option without its mode, --listen with no output\n"
    "at all (no Arena host, Link, OSC target, MIDI clock or page) or --qr with the\n"
    "remote page off exits with status 2, and so do the window, --snapshot and --plot\n"
    "when the package ostinel-window is not installed.";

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

// A command for the man page's EXAMPLES and what it does.
struct ManExample {
  std::string_view command;
  std::string_view text;
};
constexpr std::array<ManExample, 5> examples{{
    {"ostinel --list-devices", "List the inputs with their indices, to choose one for --device."},
    {"ostinel --listen --device 1 --host 192.168.1.20:8080",
     "Listen to input 1 and keep the tempo of Arena at 192.168.1.20 in step, with the other settings as the "
     "window left them."},
    {"ostinel --listen --link --host \"\" --osc 192.168.1.30:53000",
     "No Arena: share the tempo with the Link session and send it over OSC to a lighting desk."},
    {"ostinel --listen --midi system:midi_playback_1 --no-link",
     "Send MIDI clock through JACK to a drum machine, and stay out of the Link session."},
    {"ostinel --test set.flac --plot set.png --beats set.txt",
     "Analyse a recording as fast as possible, draw the run and write its beats."},
}};

// The settings file's keys as tagged paragraphs, indented under FILES.
void appendSettingsKeys(std::string& page) {
  page.append(".RS\n");
  for (const Option* row : allOptions) {
    if (row->key.empty()) continue;
    std::string text = row->keyHelp.empty() ? row->helpText() : std::string(row->keyHelp);
    // A number's range is told once.
    if (row->help.find("{range}") == std::string_view::npos) text.append("; ").append(row->takesText());
    const std::string fallback = row->fallbackShown();
    text.append(fallback.empty() ? "; none by default" : "; default " + fallback);
    if (!row->flag.empty()) text.append(" (").append(row->flag).append(")");
    page.append(".TP\n\\fB").append(roff(row->key)).append("\\fR\n").append(roff(text)).append("\n");
  }
  page.append(".RE\n");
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
  for (const Option* row : rowsOf(listenMode)) {
    const std::string shown = shownOption(*row);
    text.append("    ").append(shown).append(shown.size() < 21 ? 21 - shown.size() : 2, ' ');
    text.append(row->helpText()).append("\n");
  }
  for (const ModeHelp& h : helpAfterListenOptions()) appendModeHelp(text, h);
  text.append("\n").append(exitStatus).append("\n");
  return text;
}

std::string manPageText(std::string_view version, std::string_view date) {
  // A date's hyphens stay hyphens; it holds nothing else roff would read.
  std::string day;
  for (const char c : date)
    if ((c >= '0' && c <= '9') || c == '-') day.push_back(c);
  std::string page = ".TH OSTINEL 1 \"" + day + "\" \"ostinel " + roff(version) + "\" \"User Commands\"\n";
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
  for (const Option* row : rowsOf(listenMode)) {
    appendManEntry(page, row->flag, row->valueOptional ? std::string(row->value) + "..." : std::string(row->value),
                   row->helpText());
  }
  page.append(".RE\n");
  for (const ModeHelp& h : helpAfterListenOptions()) appendManEntry(page, h.name, h.value, h.text);
  page.append(".SH EXIT STATUS\n").append(roff(exitStatus)).append("\n");
  page.append(".SH EXAMPLES\n");
  for (const ManExample& e : examples)
    page.append(".TP\n\\fB").append(roff(e.command)).append("\\fR\n").append(roff(e.text)).append("\n");
  page.append(
      ".SH FILES\n"
      ".TP\n"
      "\\fI~/.config/ostinel/ostinel.conf\\fR\n"
      "The window's settings, which \\fB\\-\\-listen\\fR uses for every option not given: one "
      "\\fIkey\\fR=\\fIvalue\\fR line each under \\fB[General]\\fR. A key it doesn't know, or a value "
      "it can't take, is one line on standard error naming it, and that setting keeps its default. The keys:\n");
  appendSettingsKeys(page);
  page.append(
      ".SH SEE ALSO\n"
      "\\fBsystemctl\\fR(1): the headless mode runs as the user service \\fIostinel.service\\fR "
      "(\\fBsystemctl \\-\\-user enable \\-\\-now ostinel\\fR), its log in \\fBjournalctl\\fR(1) "
      "(\\fBjournalctl \\-\\-user \\-u ostinel\\fR).\n");
  return page;
}

}  // namespace ostinel
