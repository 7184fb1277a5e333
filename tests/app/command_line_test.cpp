/*
 * Checks how the arguments of one start become a CommandLine: the mode, the values it carries, or
 * the one error line that refuses it. Most tests walk a table: each row's arguments go through
 * parse, and the result is compared either with a CommandLine built by make and the helpers on top
 * of it, or by its mode and error text. The man page tests take usageText and manPageText as plain
 * text and hold them against each other and against allOptions, so that the option names in help
 * and man page can't part unnoticed. The tests share constants and helpers but no changing state,
 * so they can run in any order.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ostinel {
namespace {

// The cases hold just what a user types after the program's name. The name goes in front here
// because parseCommandLine is given the whole argument vector: `{"--test", "a.wav"}` reaches it as
// three strings. The vector is taken by value, so the insert leaves the case's own arguments as
// they were for the failure message.
CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/ostinel");
  return parseCommandLine(args);
}

// Starts from a default CommandLine and sets these four fields. Everything else stays at its
// default, so a row compared with the result also expects the parser to have left the other fields
// alone.
CommandLine make(Mode mode, std::string path = "", double bpm = defaultStartBpm, bool demo = false) {
  CommandLine c;
  c.mode = mode;
  c.path = std::move(path);
  c.startBpm = bpm;
  c.demo = demo;
  return c;
}
// Without a tempo the expected run starts at defaultStartBpm, which is what a line without --start
// has to give.
CommandLine testRun(std::string path, double bpm = defaultStartBpm) { return make(Mode::test, std::move(path), bpm); }
// The start tempo is passed on just to reach `demo`, the last parameter of make. A snapshot line
// is expected to keep the default tempo, since --start is refused there.
CommandLine snapshotRun(std::string path, bool demo) {
  return make(Mode::snapshot, std::move(path), defaultStartBpm, demo);
}
// Expected both for an empty line and for --autostart alone: the two are not told apart in the
// result.
const CommandLine window = make(Mode::window);

// A --listen line that gives `rows`, their values as `set` leaves them in fresh settings (a
// list holding only what was given).
CommandLine listenGiving(std::vector<const Option*> rows, const std::function<void(StoredSettings&)>& set) {
  // An option repeated on the line still stands once in `rows`: two --glide expect one glide row,
  // and four arguments around --midi expect one midi row.
  CommandLine c = make(Mode::listen);
  c.listen.given = std::move(rows);
  // The lists are emptied before `set` runs; after it, this would wipe the values the case has
  // just put in. A case that gives no --osc therefore expects no targets at all, whatever fresh
  // settings hold.
  c.listen.values.oscTargets.clear();
  c.listen.values.midiPorts.clear();
  c.listen.values.oscInFrom.clear();
  set(c.listen.values);
  return c;
}

// One row of a table compared whole: the arguments without the program's name, and the complete
// result they must give.
struct DispatchCase {
  std::vector<std::string> args;
  CommandLine want;
};

// An option that takes a value swallows the next argument before that can count as a mode. In
// `--test --start --start 120` the first --start is the path and the second sets the tempo to 120.
// Of --help and --version the first one given wins. --help also wins over --listen, but not over
// --list-devices, --test or --snapshot.
TEST(Dispatch, ChoosesTheOneModeOnTheLine) {
  const std::vector<DispatchCase> cases = {
      {{}, window},
      {{"--autostart"}, window},
      {{"--test", "a.wav"}, testRun("a.wav")},
      {{"--start", "120", "--test", "a.wav"}, testRun("a.wav", 120)},
      {{"--test", "a.wav", "--start", "120"}, testRun("a.wav", 120)},
      // What follows --test is the path whatever it looks like, a mode's option too.
      {{"--test", "--start"}, testRun("--start")},
      {{"--test", "--start", "--start", "120"}, testRun("--start", 120)},
      {{"--test", "--listen"}, testRun("--listen")},
      {{"--listen", "--device", "--test"},
       listenGiving({&option::device}, [](StoredSettings& s) { s.deviceName = "--test"; })},
      {{"--snapshot", "out.png"}, snapshotRun("out.png", false)},
      {{"--snapshot", "out.png", "--demo"}, snapshotRun("out.png", true)},
      {{"--demo", "--snapshot", "out.png"}, snapshotRun("out.png", true)},
      {{"--snapshot", "--demo"}, snapshotRun("--demo", false)},
      {{"--snapshot", "--demo", "--demo"}, snapshotRun("--demo", true)},
      // --help and --version only where neither mode applies.
      {{"--help"}, make(Mode::help)},
      {{"-h"}, make(Mode::help)},
      {{"--version"}, make(Mode::version)},
      {{"--autostart", "--version", "--help"}, make(Mode::version)},
      {{"--help", "--version"}, make(Mode::help)},
      {{"--test", "a.wav", "--help"}, testRun("a.wav")},
      {{"--test", "--help"}, testRun("--help")},
      {{"--snapshot", "out.png", "--version"}, snapshotRun("out.png", false)},
      // The headless modes come before --help.
      {{"--listen"}, make(Mode::listen)},
      {{"--listen", "--listen"}, make(Mode::listen)},
      {{"--list-devices"}, make(Mode::listDevices)},
      {{"--list-devices", "--help"}, make(Mode::listDevices)},
      {{"--listen", "--help"}, make(Mode::help)},
  };
  for (const auto& c : cases) {
    std::string line;
    // The brackets show where each argument begins and ends, so that one with a space in it can be
    // told from two in a failure message.
    for (const auto& a : c.args) line += "[" + a + "] ";
    EXPECT_EQ(parse(c.args), c.want) << line;
  }
}

// Many rows hold two faults and so fix which one is reported. `--snapshot out.png --test` names
// the missing path, not the two modes; `--bogus --help` names the unknown option and shows no
// help. In `--test --start 120` the path is `--start`, which leaves 120 as the stray argument. The
// messages about two modes name them in the order of the line.
TEST(Dispatch, AnythingTheProgramCannotDoIsAUsageErrorNamingIt) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--test"}, "--test needs the path of an audio file"},
      {{"--start", "120", "--test"}, "--test needs the path of an audio file"},
      {{"--snapshot", "out.png", "--test"}, "--test needs the path of an audio file"},
      {{"--plot", "out.png", "--test"}, "--test needs the path of an audio file"},
      {{"--test", "a.wav", "--start"}, "--start needs a tempo in BPM"},
      {{"--snapshot"}, "--snapshot needs the path of a PNG file"},
      {{"--demo", "--snapshot"}, "--snapshot needs the path of a PNG file"},
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"--autostart", "--bogus"}, "unknown option \"--bogus\""},
      {{"--bogus", "--help"}, "unknown option \"--bogus\""},
      {{"song.wav"}, "unexpected argument \"song.wav\" (to analyse a file: --test FILE)"},
      {{"-"}, "unexpected argument \"-\" (to analyse a file: --test FILE)"},
      {{"--test", "song.wav", "--bogus"}, "unknown option \"--bogus\""},
      {{"--test", "--start", "120"}, "unexpected argument \"120\" (to analyse a file: --test FILE)"},
      {{"--snapshot", "out.png", "extra"}, "unexpected argument \"extra\" (to analyse a file: --test FILE)"},
      // Exact matches only.
      {{"--test=a.wav"}, "unknown option \"--test=a.wav\""},
      {{"-test", "a.wav"}, "unknown option \"-test\""},
      {{"--TEST", "a.wav"}, "unknown option \"--TEST\""},
      // Known options without their mode: the window takes --autostart alone.
      {{"--start", "120"}, "--start sets the start tempo of --test FILE"},
      {{"--demo"}, "--demo goes with --snapshot OUT.png"},
      {{"--autostart", "--host", "h:1"}, "--host goes with --listen"},
      {{"--link"}, "--link goes with --listen"},
      // One mode a line: none is left out without a word.
      {{"--listen", "--test", "a.wav"}, "--listen and --test FILE are two modes: give one"},
      {{"--test", "a.wav", "--listen"}, "--test FILE and --listen are two modes: give one"},
      {{"--snapshot", "out.png", "--test", "a.wav"}, "--snapshot OUT.png and --test FILE are two modes: give one"},
      {{"--test", "a.wav", "--snapshot", "out.png", "--demo"},
       "--test FILE and --snapshot OUT.png are two modes: give one"},
      {{"--list-devices", "--listen"}, "--list-devices and --listen are two modes: give one"},
      {{"--autostart", "--test", "a.wav"}, "--autostart and --test FILE are two modes: give one"},
      {{"--listen", "--autostart"}, "--listen and --autostart are two modes: give one"},
      {{"--test", "a.wav", "--test", "b.wav"}, "--test FILE is given twice: give one"},
      {{"--snapshot", "a.png", "--snapshot", "b.png"}, "--snapshot OUT.png is given twice: give one"},
      // Nor an option that the mode has no use for.
      {{"--test", "a.wav", "--demo"}, "--demo goes with --snapshot OUT.png"},
      {{"--test", "a.wav", "--glide", "1"}, "--glide goes with --listen"},
      {{"--snapshot", "out.png", "--start", "120"}, "--start sets the start tempo of --test FILE"},
      {{"--snapshot", "out.png", "--range", "90"}, "--range goes with --listen or --test FILE"},
      {{"--list-devices", "--device", "3"}, "--device goes with --listen"},
  };
  // Just the mode and the message are compared here; what else a refused line leaves in the result
  // is not fixed by this table.
  for (const auto& [args, error] : cases) {
    const CommandLine got = parse(args);
    // The expected message is added because a wrong mode alone would not tell which row of the
    // table failed.
    EXPECT_EQ(got.mode, Mode::invalid) << error;
    EXPECT_EQ(got.error, error);
  }
}

using Text = std::optional<std::string>;
using Number = std::optional<double>;
// Builds the expected result of a --listen line from the options it gives. An empty optional means
// that the option is not on the line: it adds no row, and its value stays as in fresh settings.
CommandLine listen(Text device, Text host, Number glide, Number confirm, std::optional<bool> link = {}) {
  std::vector<const Option*> rows;
  // For the link, false differs from absent: false stands for --no-link, a row of its own that
  // sets the value to false, while an empty optional adds neither of the two rows.
  if (link) rows.push_back(*link ? &option::link : &option::noLink);
  if (device) rows.push_back(&option::device);
  if (host) rows.push_back(&option::host);
  if (glide) rows.push_back(&option::glide);
  if (confirm) rows.push_back(&option::confirm);
  // The lambda holds references to this function's parameters. That works because listenGiving
  // calls it before returning and puts nothing of it into the CommandLine.
  return listenGiving(rows, [&](StoredSettings& s) {
    if (link) s.link = *link;
    if (device) s.deviceName = *device;
    if (host) s.host = *host;
    if (glide) s.glideBpmPerSec = *glide;
    if (confirm) s.confirmSec = *confirm;
  });
}

// Adds the osc row once, however many targets there are: two --osc on a line expect one row and
// two entries in oscTargets, in the order given.
CommandLine withOsc(CommandLine c, std::vector<std::string> targets) {
  c.listen.given.push_back(&option::osc);
  c.listen.values.oscTargets = std::move(targets);
  return c;
}

TEST(Dispatch, ListenTakesItsOptionsAnywhereOnTheLine) {
  const std::vector<DispatchCase> cases = {
      {{"--device", "Monitor of X", "--listen"}, listen("Monitor of X", {}, {}, {})},
      {{"--listen", "--device", "3", "--host", "10.0.0.5:8080"}, listen("3", "10.0.0.5:8080", {}, {})},
      {{"--listen", "--glide", "0.1", "--confirm", "20"}, listen({}, {}, 0.1, 20)},
      {{"--listen", "--glide", "2", "--confirm", "4"}, listen({}, {}, 2.0, 4)},
      {{"--listen", "--glide", "1.5", "--glide", "0.5"}, listen({}, {}, 0.5, {})},  // the last one counts
      {{"--link", "--listen"}, listen({}, {}, {}, {}, true)},
      {{"--listen", "--link", "--no-link"},
       listenGiving({&option::link, &option::noLink}, [](StoredSettings& s) { s.link = false; })},
      // A value is the next argument whatever it looks like.
      {{"--listen", "--device", "--listen"}, listen("--listen", {}, {}, {})},
      // Every --osc is one more target, in order, taken as given.
      {{"--listen", "--osc", "[::1]:9000", "--glide", "1", "--osc", "desk.local:53000"},
       withOsc(listen({}, {}, 1.0, {}), {"[::1]:9000", "desk.local:53000"})},
      {{"--listen", "--link-offset", "-200", "--osc-offset", "37.5", "--auto-resync"},
       listenGiving({&option::linkOffset, &option::oscOffset, &option::autoResync},
                    [](StoredSettings& s) {
                      // -200 is the lowest offset and still inside the range; the table of errors
                      // has -201 and 200.5 just outside it. The 37.5 below shows that fractions of
                      // a millisecond are kept.
                      s.linkOffsetMs = -200;
                      s.oscOffsetMs = 37.5;
                      s.autoResync = true;
                    })},
      // --midi takes the next argument as a port unless it is an option.
      {{"--listen", "--midi", "--midi", "usb:in", "--midi", "a b:c d", "--midi-offset", "5"},
       listenGiving({&option::midi, &option::midiOffset},
                    [](StoredSettings& s) {
                      // The first --midi is followed by another option, so it turns MIDI on
                      // without naming a port. The next two add one port each, and `a b:c d` stays
                      // a single port because it came as a single argument.
                      s.midi = true;
                      s.midiPorts = {"usb:in", "a b:c d"};
                      s.midiOffsetMs = 5;
                    })},
      {{"--listen", "--midi"}, listenGiving({&option::midi}, [](StoredSettings& s) { s.midi = true; })},
      {{"--midi", "x:y", "--listen"},
       listenGiving({&option::midi},
                    [](StoredSettings& s) {
                      // The port is taken from the argument after --midi and no further: the
                      // --listen behind it still chooses the mode.
                      s.midi = true;
                      s.midiPorts = {"x:y"};
                    })},
      // Every --osc-in-from adds its list's entries.
      {{"--listen", "--osc-in", "9100", "--osc-in-from", "192.168.1.0/24,10.0.0.5", "--osc-in-from", "::1"},
       listenGiving({&option::oscIn, &option::oscInFrom},
                    [](StoredSettings& s) {
                      s.oscIn = "9100";
                      // The first list is split at its comma and the second option adds to it, so
                      // two --osc-in-from options make three entries in the order of the line.
                      s.oscInFrom = {"192.168.1.0/24", "10.0.0.5", "::1"};
                    })},
      {{"--listen", "--osc-in", "[::1]:9100"},
       listenGiving({&option::oscIn}, [](StoredSettings& s) { s.oscIn = "[::1]:9100"; })},
      {{"--listen", "--web", "127.0.0.1:8000", "--web-new-token"},
       listenGiving({&option::web, &option::webNewToken}, [](StoredSettings& s) { s.web = "127.0.0.1:8000"; })},
      {{"--listen", "--qr", "--web", "8000"},
       listenGiving({&option::qr, &option::web}, [](StoredSettings& s) { s.web = "8000"; })},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += "[" + a + "] ";
    EXPECT_EQ(parse(c.args), c.want) << line;
  }
}

TEST(Dispatch, ListenRejectsWhatItCannotUseWithOneLineSayingWhy) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--listen", "--glide", "2.01"}, "--glide must be a number from 0.1 to 2.0 BPM/s, not \"2.01\""},
      {{"--listen", "--glide", "0.09"}, "--glide must be a number from 0.1 to 2.0 BPM/s, not \"0.09\""},
      {{"--listen", "--glide", "nan"}, "--glide must be a number from 0.1 to 2.0 BPM/s, not \"nan\""},
      {{"--listen", "--glide", "0,5"}, "--glide must be a number from 0.1 to 2.0 BPM/s, not \"0,5\""},
      {{"--listen", "--confirm", "3.9"}, "--confirm must be a number from 4 to 20 s, not \"3.9\""},
      {{"--listen", "--confirm", "inf"}, "--confirm must be a number from 4 to 20 s, not \"inf\""},
      {{"--listen", "--confirm", " 8"}, "--confirm must be a number from 4 to 20 s, not \" 8\""},
      {{"--listen", "--link-offset", "200.5"}, "--link-offset must be a number from -200 to 200 ms, not \"200.5\""},
      {{"--listen", "--osc-offset", "-201"}, "--osc-offset must be a number from -200 to 200 ms, not \"-201\""},
      {{"--listen", "--osc-offset"}, "--osc-offset needs a value (MS)"},
      {{"--listen", "--midi-offset", "x"}, "--midi-offset must be a number from -200 to 200 ms, not \"x\""},
      {{"--listen", "--host"}, "--host needs a value (HOST:PORT)"},
      {{"--listen", "--link", "--host", "127.0.0.1:808O"},
       "--host must be HOST or HOST:PORT (\"\" for none), not \"127.0.0.1:808O\""},
      {{"--listen", "--host", "127.0.0.1:8080\nlink=off fake=1"},
       "--host must be HOST or HOST:PORT (\"\" for none), not \"127.0.0.1:8080\\nlink=off fake=1\""},
      {{"--listen", "--osc", "a:1", "--osc"}, "--osc needs a value (HOST:PORT)"},
      {{"--listen", "--osc", "127.0.0.1"}, "--osc must be HOST:PORT, not \"127.0.0.1\""},
      {{"--listen", "--osc", "a:1", "--osc", "a b:1"}, "--osc must be HOST:PORT, not \"a b:1\""},
      {{"--listen", "--osc", "h:65536"}, "--osc must be HOST:PORT, not \"h:65536\""},
      {{"--listen", "--confirm", "8\n--link"}, "--confirm must be a number from 4 to 20 s, not \"8\\n--link\""},
      {{"--listen", "--osc-in", "desk.local:9100"},
       "--osc-in must be PORT or ADDR:PORT with a numeric address, not \"desk.local:9100\""},
      {{"--listen", "--osc-in", "0"}, "--osc-in must be PORT or ADDR:PORT with a numeric address, not \"0\""},
      {{"--listen", "--osc-in"}, "--osc-in needs a value ([ADDR:]PORT)"},
      {{"--listen", "--web", "booth.local:8000"},
       "--web must be PORT or ADDR:PORT with a numeric address, not \"booth.local:8000\""},
      {{"--listen", "--web"}, "--web needs a value ([ADDR:]PORT)"},
      {{"--listen", "--osc-in-from", "10.0.0.0/8,desk.local"},
       "--osc-in-from must list host addresses or networks (ADDR/BITS), not \"desk.local\""},
      {{"--listen", "--osc-in-from", ","}, "--osc-in-from must list host addresses or networks (ADDR/BITS), not \",\""},
      {{"--listen", "--device=3"}, "unknown option \"--device=3\" for --listen"},
      {{"--listen", "x"}, "unknown option \"x\" for --listen"},
      {{"--listen", "--range", "59.9"}, "--range must be auto or a number from 60 to 150 BPM, not \"59.9\""},
      {{"--listen", "--range", "151"}, "--range must be auto or a number from 60 to 150 BPM, not \"151\""},
      {{"--listen", "--jump", "-1"}, "--jump must be a number from 0 to 200 BPM, not \"-1\""},
  };
  for (const auto& [args, error] : cases) {
    const CommandLine got = parse(args);
    EXPECT_EQ(got.mode, Mode::invalid) << error;
    EXPECT_EQ(got.error, error);
  }
}

// The range and the jump shape the follower of a headless run and of a test run alike.
TEST(Dispatch, ChannelGoesWithListenAndWithTest) {
  // The channel is kept as text, so a number and `mix` fit the same field. A headless run carries
  // it in listen.values, a test run in tuning.
  EXPECT_EQ(parse({"--listen", "--channel", "2"}).listen.values.channel, "2");
  EXPECT_EQ(parse({"--listen", "--channel", "mix"}).listen.values.channel, "mix");
  // Asks whether the option was given, not what the value is: the values hold a default either
  // way, and `has` is what tells a choice on the line from it.
  EXPECT_FALSE(parse({"--listen"}).listen.has(option::channel));
  EXPECT_EQ(parse({"--test", "a.wav", "--channel", "64"}).tuning.channel, "64");
  EXPECT_EQ(parse({"--channel", "mix", "--test", "a.wav"}).tuning.channel, "mix");
  EXPECT_EQ(parse({"--test", "a.wav"}).tuning.channel, "1");
  // The limits are 1 and 64, both included: 64 is accepted above, while 0 and 65 are refused here.
  const std::vector<std::pair<std::vector<std::string>, std::string>> errors = {
      {{"--listen", "--channel", "0"}, "--channel must be a channel from 1 to 64 or mix, not \"0\""},
      {{"--listen", "--channel", "65"}, "--channel must be a channel from 1 to 64 or mix, not \"65\""},
      {{"--test", "a.wav", "--channel", "left"}, "--channel must be a channel from 1 to 64 or mix, not \"left\""},
      {{"--test", "a.wav", "--channel"}, "--channel needs a value (N|mix)"},
      {{"--channel", "2"}, "--channel goes with --listen or --test FILE"},
  };
  for (const auto& [args, error] : errors) {
    const CommandLine got = parse(args);
    EXPECT_EQ(got.mode, Mode::invalid) << error;
    EXPECT_EQ(got.error, error);
  }
}

// The same two options have to work in both modes but land in different places: listen.values for
// a headless run, tuning for a test run. The values used are the ends of the range, 60 and 150
// BPM, which both count as inside, and the lowest jump, 0.
TEST(Dispatch, RangeAndJumpGoWithListenAndWithTest) {
  CommandLine listening = parse({"--listen", "--range", "60", "--jump", "8.5"});
  EXPECT_EQ(listening.mode, Mode::listen);
  EXPECT_EQ(listening.listen.values.loBpm, 60);
  EXPECT_EQ(listening.listen.values.jumpBpm, 8.5);

  CommandLine testing = parse({"--range", "150", "--test", "a.wav", "--jump", "0"});
  EXPECT_EQ(testing.mode, Mode::test);
  EXPECT_EQ(testing.tuning.loBpm, 150);
  EXPECT_EQ(testing.tuning.jumpBpm, 0);
  // A test run with no options, kept for the defaults checked here and for the bar further down: a
  // fixed range from Follower::defaultLoBpm, no jump and the bar found automatically.
  const CommandLine plain = parse({"--test", "a.wav"});
  EXPECT_EQ(plain.tuning.loBpm, Follower::defaultLoBpm);
  EXPECT_FALSE(plain.tuning.autoRange);
  EXPECT_EQ(plain.tuning.jumpBpm, 0);
  EXPECT_TRUE(parse({"--test", "a.wav", "--range", "auto"}).tuning.autoRange);
  EXPECT_EQ(parse({"--listen", "--range", "auto"}).listen.values.autoRange, true);
  // The last --range given wins, a number over auto and auto over a number.
  const CommandLine numberLast = parse({"--listen", "--range", "auto", "--range", "70"});
  // A number has to do two things: store 70 and switch autoRange off again. If it did just the
  // first, the 70 would stand beside an automatic range that the line's last word had replaced.
  EXPECT_EQ(numberLast.listen.values.autoRange, false);
  EXPECT_EQ(numberLast.listen.values.loBpm, 70);
  const CommandLine autoLast = parse({"--listen", "--range", "70", "--range", "auto"});
  // With auto last, just the switch is checked; what loBpm then holds is left open.
  EXPECT_EQ(autoLast.listen.values.autoRange, true);

  // The bar's 1: found from the music unless manual is asked for, in either mode.
  EXPECT_EQ(plain.tuning.bar, "auto");
  EXPECT_EQ(parse({"--test", "a.wav", "--bar", "manual"}).tuning.bar, "manual");
  EXPECT_EQ(parse({"--listen", "--bar", "manual"}).listen.values.bar, "manual");

  // The words are matched exactly: `Auto` with a capital and `auto ` with a space behind it are
  // refused, just as a number outside the range is.
  const std::vector<std::pair<std::vector<std::string>, std::string>> errors = {
      {{"--test", "a.wav", "--bar", "Auto"}, "--bar must be auto or manual, not \"Auto\""},
      {{"--listen", "--bar", "1"}, "--bar must be auto or manual, not \"1\""},
      {{"--test", "a.wav", "--range", "40"}, "--range must be auto or a number from 60 to 150 BPM, not \"40\""},
      {{"--test", "a.wav", "--range", "Auto"}, "--range must be auto or a number from 60 to 150 BPM, not \"Auto\""},
      {{"--listen", "--range", "auto "}, "--range must be auto or a number from 60 to 150 BPM, not \"auto \""},
      {{"--listen", "--range", "nan"}, "--range must be auto or a number from 60 to 150 BPM, not \"nan\""},
      {{"--test", "a.wav", "--range"}, "--range needs a value (LO|auto)"},
      {{"--test", "a.wav", "--jump", "lots"}, "--jump must be a number from 0 to 200 BPM, not \"lots\""},
      {{"--test", "a.wav", "--jump"}, "--jump needs a value (BPM)"},
      {{"--range", "90"}, "--range goes with --listen or --test FILE"},
  };
  for (const auto& [args, error] : errors) {
    const CommandLine got = parse(args);
    EXPECT_EQ(got.mode, Mode::invalid) << error;
    EXPECT_EQ(got.error, error);
  }
}

// These are searched for as parts of the help text, so an entry may be the beginning of what the
// help shows: `--range LO` is also found in `--range LO|auto`.
TEST(Dispatch, HelpListsEveryListenOption) {
  const std::string help = usageText("ostinel");
  for (const char* option : {"--listen",
                             "--list-devices",
                             "--device NAME|INDEX",
                             "--host HOST:PORT",
                             "--glide BPM_PER_S",
                             "--confirm S",
                             "--link",
                             "--no-link",
                             "--osc HOST:PORT",
                             "--link-offset MS",
                             "--osc-offset MS",
                             "--auto-resync",
                             "--midi [PORT]...",
                             "--midi-offset MS",
                             "--range LO",
                             "--jump BPM",
                             "--osc-in [ADDR:]PORT",
                             "--osc-in-from LIST",
                             "--web [ADDR:]PORT",
                             "--web-new-token"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

// The man page's text as it reads: escapes and font changes gone.
std::string unroff(std::string text) {
  // The pairs are applied in this order, and `\e` has to come last because it leaves a bare
  // backslash. Turned first, `\e-` would become `\-`, which the pair for the dash would then
  // shorten to `-`.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\&", ""}, {"\\-", "-"}, {"\\e", "\\"}}) {
    // The search goes on behind the text just put in, so a replacement is never read again
    // together with what follows it. `\ee` becomes `\e` and stays so; searched again from the same
    // place, it would shrink to a single backslash.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// Collects the option names found in a text, each once and sorted. Two texts can thus be compared
// however often and in whatever order they mention an option.
std::set<std::string> optionNames(const std::string& text) {
  // The character before a name must be neither a word character nor a dash, so the hyphen inside
  // a word such as `man-page` starts no option. That character is part of the match, which is why
  // the name is read from the second group. A line break counts as such a character, so names at
  // the start of a line are found too.
  static const std::regex option(R"((^|[^\w-])(--?[a-z][a-z-]*))");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[2]);
  }
  return names;
}

TEST(ManPage, NamesTheSameOptionsAsTheHelp) {
  const std::set<std::string> help = optionNames(usageText("ostinel"));
  // Up to the files and the other commands, whose options are not ours.
  const std::string man = manPageText("1.2.3", "2026-12-18");
  // The page is cut before its escapes are removed. Were the heading not there, find would give
  // npos and substr the whole page, so the options of other commands would be compared as well.
  EXPECT_EQ(optionNames(unroff(man.substr(0, man.find(".SH FILES")))), help);
  // Two empty sets would be equal too. These three names show that the pattern found options at
  // all, a short one and one with several dashes among them.
  EXPECT_TRUE(help.contains("--web-new-token") && help.contains("--version") && help.contains("-h"));
}

TEST(ManPage, SaysWhatTheHelpSaysOfEachListenOption) {
  const std::string man = unroff(manPageText("1.2.3", "2026-12-18"));
  std::istringstream help(usageText("ostinel"));
  // Takes a help line apart: four spaces, the option, its value with the space before it, then the
  // text. `    --confirm S  TEXT` gives `--confirm`, ` S` and `TEXT`. An option without a value
  // needs at least two spaces before its text; after a single one, the first word would be taken
  // for the value.
  static const std::regex listenLine(R"(^    (--[a-z-]+)( [A-Za-z\[]\S*)? +(.*)$)");
  int seen = 0;
  for (std::string line; std::getline(help, line);) {
    std::smatch m;
    // Lines of another shape are passed over without a word, so a change to the help's layout
    // could empty this loop. The count after it is there to notice that.
    if (!std::regex_match(line, m, listenLine)) continue;
    ++seen;
    // In the man page the option and its value fill a line and the text fills the next, both to
    // the line's end. An option without a value has an empty second group, which adds nothing
    // here.
    EXPECT_NE(man.find(m[1].str() + m[2].str() + "\n" + m[3].str() + "\n"), std::string::npos) << line;
  }
  // As many lines must have matched as the table has rows with a flag that listenMode takes. The
  // check inside the loop sees just the lines that matched; this one also fails when an option is
  // left out of the help or laid out differently.
  EXPECT_EQ(seen, std::count_if(allOptions.begin(), allOptions.end(),
                                [](const Option* row) { return !row->flag.empty() && row->takes(listenMode); }));
}

TEST(ManPage, EveryLineIsTextOrAKnownRequest) {
  // Read with its escapes still in, because the start of each line as roff gets it decides whether
  // it is text or a request.
  const std::string man = manPageText("1.2.3", "2026-12-18");
  EXPECT_TRUE(man.starts_with(".TH OSTINEL 1 \"2026-12-18\" \"ostinel 1.2.3\""));
  std::istringstream lines(man);
  for (std::string line; std::getline(lines, line);) {
    // Roff takes a line that starts with a dot or an apostrophe for a request. A sentence that
    // began that way would not be printed as text, so such a line has to be one of the requests
    // listed below.
    if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
    // A request without arguments has no space; find then gives npos and the whole line is the
    // name, as for a bare `.TP`.
    const std::string request = line.substr(0, line.find(' '));
    EXPECT_TRUE(std::set<std::string>({".TH", ".SH", ".TP", ".RS", ".RE", ".br"}).contains(request)) << line;
  }
}

// Each row of the table of options: its option in --help and in the man page with its value, its
// key among the man page's settings, and out of its range refused by the line of each mode taking it.
TEST(OptionTable, EveryRowIsInTheHelpAndTheManPageAndRefusedOutOfRange) {
  const std::string help = usageText("ostinel");
  const std::string man = unroff(manPageText("1.2.3", "2026-12-18"));
  // If the heading were not found, substr would throw on npos and fail the test, rather than
  // search the wrong part of the page.
  const std::string files = man.substr(man.find(".SH FILES"));
  for (const Option* row : allOptions) {
    // Adds the row's name to each failure below, since the same checks run for all rows.
    SCOPED_TRACE(row->name);
    if (!row->flag.empty()) {
      // The option as a reader sees it, such as `--confirm S`, or the flag alone where the row
      // takes no value.
      const std::string shown = std::string(row->flag) + (row->value.empty() ? "" : " " + std::string(row->value));
      // Two spaces must stand before the option, so a mention in running text, behind a single
      // space, is not enough.
      EXPECT_NE(help.find("  " + shown), std::string::npos) << shown;
      EXPECT_NE(help.find(row->helpText()), std::string::npos) << row->helpText();
      EXPECT_NE(man.find(".TP\n" + shown), std::string::npos) << shown;
    }
    // A row may have a flag, a key or both; each is looked for just where the row has it. The key
    // must fill a line of its own, so a longer key that begins with the same letters doesn't
    // count.
    if (!row->key.empty()) {
      EXPECT_NE(files.find(".TP\n" + std::string(row->key) + "\n"), std::string::npos);
    }
    if (row->kind != OptionKind::number) continue;
    // One above the highest value, so surely out of range. The same text goes to the parser and
    // into the expected message, so it doesn't matter how many decimals to_string writes.
    const std::string above = std::to_string(row->max + 1);
    // Puts the message together from the row itself, so a changed limit or unit needs no change
    // here. For the range it begins `--range must be auto or a number from 60 to 150 BPM`; the
    // `auto or ` is there just for rows with an autoText.
    const std::string wanted = std::string(row->flag) + " must be " + (row->autoText.empty() ? "" : "auto or ") +
                               "a number from " + row->rangeText() + " " + std::string(row->unit) + ", not \"" + above +
                               "\"";
    // A row may belong to both modes, and each must refuse the value in the same words, so these
    // are two separate checks and not a choice between them.
    if (row->takes(listenMode)) {
      EXPECT_EQ(parse({"--listen", std::string(row->flag), above}).error, wanted);
    }
    if (row->takes(testMode)) {
      EXPECT_EQ(parse({"--test", "a.wav", std::string(row->flag), above}).error, wanted);
    }
  }
}

TEST(Dispatch, StartTempoIsTheWholeTextAsAFloatingPointNumberWithinArenasRange) {
  // Signs, exponents, a trailing point and hexadecimal forms all count as numbers. 0x78 is 7 * 16
  // + 8 = 120, 0X1.Ep6 is 1.875 * 64 = 120 and 0x1p7 is 128. The ends of the range, 20 and 500,
  // are accepted.
  const std::vector<std::pair<std::string, double>> cases = {
      {"120", 120}, {"120.5", 120.5}, {"+120", 120}, {"120.", 120},    {"1.2e2", 120}, {"1E2", 100},
      {"20", 20},   {"500", 500},     {"0x78", 120}, {"0X1.Ep6", 120}, {"0x1p7", 128},
  };
  for (const auto& [text, want] : cases) {
    const CommandLine got = parse({"--test", "a.wav", "--start", text});
    EXPECT_EQ(got.mode, Mode::test) << "[" << text << "]";
    EXPECT_EQ(got.startBpm, want) << "[" << text << "]";
  }
  // Outside 20-500 BPM, not finite, or not a number as a whole: the run would not start where asked.
  for (const std::string text : {".5",   "-7",   "0",        "19.99", "500.01", "inf",  "-Infinity", "1e999",
                                 "nan",  "-nan", "nan(0x7)", " 120",  "120 ",   "120x", "120bpm",    "1,5",
                                 "fast", "",     "0x",       "x78",   "--test", "1e",   "infinite",  "12 0"}) {
    // The text is the value of --start whatever it looks like: `--test` is refused as a number and
    // not as a second mode, and an empty text is quoted as `""` and not reported as a value left
    // out. `.5` is a number, but below 20.
    const CommandLine got = parse({"--test", "a.wav", "--start", text});
    EXPECT_EQ(got.mode, Mode::invalid) << "[" << text << "]";
    EXPECT_EQ(got.error, "--start must be a number from 20 to 500 BPM, not \"" + text + "\"");
  }
  // Control characters are shown as escapes: the error stays one line.
  EXPECT_EQ(parse({"--test", "a.wav", "--start", "\n120"}).error,
            "--start must be a number from 20 to 500 BPM, not \"\\n120\"");
  EXPECT_EQ(parse({"--test", "a.wav", "--start", "\t120"}).error,
            "--start must be a number from 20 to 500 BPM, not \"\\t120\"");
}

TEST(Dispatch, PlotAndBeatsGoWithATestRunOnly) {
  // An empty name stands for an output that was not asked for, so each case also fixes that giving
  // one of the two files doesn't fill in the other.
  const auto written = [](std::string path, std::string png, std::string txt) {
    CommandLine c = testRun(std::move(path));
    c.plotPath = std::move(png);
    c.beatsPath = std::move(txt);
    return c;
  };
  // These errors are compared as a whole CommandLine, unlike those in the tables above. The
  // expected result has empty plotPath and beatsPath even where the line named a file.
  const auto misuse = [](std::string error) {
    CommandLine c = make(Mode::invalid);
    c.error = std::move(error);
    return c;
  };
  const CommandLine plotNeedsTest = misuse("--plot draws a test run: use it with --test FILE");
  const CommandLine plotNeedsPath = misuse("--plot needs the path of a PNG file");
  const CommandLine beatsNeedTest = misuse("--beats writes a test run's beats: use it with --test FILE");
  const CommandLine beatsNeedPath = misuse("--beats needs the path of a text file");
  // Both options may stand before or after --test. Without a test run they are refused even beside
  // --help, which therefore doesn't win over a misplaced option.
  const std::vector<DispatchCase> cases = {
      {{"--test", "a.wav", "--plot", "out.png"}, written("a.wav", "out.png", "")},
      {{"--plot", "out.png", "--test", "a.wav"}, written("a.wav", "out.png", "")},
      {{"--test", "a.wav", "--beats", "b.txt"}, written("a.wav", "", "b.txt")},
      {{"--beats", "b.txt", "--test", "a.wav", "--plot", "p.png"}, written("a.wav", "p.png", "b.txt")},
      // The test's file may be named --plot or --beats; a later one still counts.
      {{"--test", "--plot"}, testRun("--plot")},
      {{"--test", "--plot", "--plot", "p.png"}, written("--plot", "p.png", "")},
      {{"--test", "--beats"}, testRun("--beats")},
      {{"--test", "--beats", "--beats", "b.txt"}, written("--beats", "", "b.txt")},
      {{"--test", "a.wav", "--plot"}, plotNeedsPath},
      {{"--test", "a.wav", "--beats"}, beatsNeedPath},
      {{"--plot", "out.png"}, plotNeedsTest},
      {{"--snapshot", "s.png", "--plot", "out.png"}, plotNeedsTest},
      {{"--plot", "out.png", "--help"}, plotNeedsTest},
      {{"--beats", "b.txt"}, beatsNeedTest},
      {{"--snapshot", "s.png", "--beats", "b.txt"}, beatsNeedTest},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += "[" + a + "] ";
    EXPECT_EQ(parse(c.args), c.want) << line;
  }
  EXPECT_NE(usageText("ostinel").find("--beats OUT.txt"), std::string::npos);
}

}  // namespace
}  // namespace ostinel
