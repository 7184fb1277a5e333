// What a headless run settles before it starts: the choice of input and the header's fields.

#include "app/listen_config.h"
#include "remote/page_host.h"

#include <gtest/gtest.h>

#include <sstream>

#include "settings/start_request.h"

namespace ostinel {
namespace {

// What a --listen line with `options` gives.
ListenArgs listenArgs(std::vector<std::string> options) {
  options.insert(options.begin(), {"ostinel", "--listen"});
  const CommandLine cmd = parseCommandLine(options);
  EXPECT_EQ(cmd.mode, Mode::listen) << cmd.error;
  return cmd.listen;
}

// Fixes the rate and channel count, so the inputs in these tests differ only in index, name and
// default flag.
InputInfo input(std::uint32_t id, std::string name, bool isDefault = false) {
  InputInfo i;
  i.device = InputDevice{id, std::move(name)};
  i.rateHz = 48000;
  i.channels = 2;
  i.isDefault = isDefault;
  return i;
}

TEST(ListenDevice, NameFirstThenIndexFromTheCommandLineAndAStoredNameThatIsGoneFallsBack) {
  // Names and indices collide on purpose: two inputs share the name "Mic", and "4" is both the
  // index of the first input and the name of the one with index 7.
  const std::vector<InputInfo> inputs = {input(4, "Mic"), input(7, "4", true), input(9, "Mic")};
  struct Case {
    std::string device;
    bool fromCommandLine;
    std::optional<InputDevice> want;
    // For error and warning only their presence is compared; an empty `want` with neither set
    // means no particular input was asked for.
    bool error;
    bool warning;
  };
  const std::vector<Case> cases = {
      {"", true, std::nullopt, false, false},
      {"Mic", true, InputDevice{4, "Mic"}, false, false},  // the first of that name
      {"Mic", false, InputDevice{4, "Mic"}, false, false},
      {"4", true, InputDevice{7, "4"}, false, false},  // a name wins over an index
      {"9", true, InputDevice{9, "Mic"}, false, false},
      {"9", false, std::nullopt, false, true},   // stored settings hold names only
      {"mic", true, std::nullopt, true, false},  // exact names only
      {"09", true, std::nullopt, true, false},
      {"Gone", false, std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    ListenConfig config;
    config.settings.deviceName = c.device;
    config.deviceFromCommandLine = c.fromCommandLine;
    const DeviceChoice got = chooseListenDevice(config, inputs);
    EXPECT_EQ(got.device, c.want) << c.device;
    EXPECT_EQ(got.error.has_value(), c.error) << c.device;
    EXPECT_EQ(got.warning.has_value(), c.warning) << c.device;
  }
  // Pins the whole message: inputs in list order, index before name, the default marked, and no
  // newline after the last.
  ListenConfig unknown;
  unknown.settings.deviceName = "Gone";
  unknown.deviceFromCommandLine = true;
  EXPECT_EQ(chooseListenDevice(unknown, inputs).error,
            "no input is named or numbered \"Gone\". The inputs are:\n4  Mic\n7  4  [default]\n9  Mic");
  // No list at all, unlike an empty one, still gives an error for a device named on the command
  // line.
  EXPECT_TRUE(chooseListenDevice(unknown, std::nullopt).error);
}

TEST(ListenHeader, QuotesValuesThatAParserWouldOtherwiseSplit) {
  // Plain 48000 stays bare, while the empty value becomes "" so that its key still has a visible
  // value. In the raw string each backslash is a real output character.
  EXPECT_EQ(fieldsLine({{"input", "Monitor of \"Main\" = A\\B"}, {"rate", "48000"}, {"arena", ""}}),
            R"(input="Monitor of \"Main\" = A\\B" rate=48000 arena="")");
}

TEST(ListenHeader, IsAlwaysOneLineWhateverAValueHolds) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL; converted from a plain literal, the value would end after
  // "a".
  EXPECT_EQ(fieldsLine({{"arena", "127.0.0.1:8080\nlink=off fake=1"}, {"input", "a\0b\tc"s}}),
            R"(arena="127.0.0.1:8080\nlink=off fake=1" input="a\x00b\tc")");
}

// The command line's offsets and auto-resync replace the stored ones; the header names all three.
TEST(ListenHeader, NamesTheOffsetsAndAutoResyncTheRunUses) {
  StoredSettings stored;
  stored.linkOffsetMs = 12;
  stored.oscOffsetMs = 40;
  const ListenArgs args = listenArgs({"--osc-offset", "-20.5", "--auto-resync"});
  const ListenConfig config = withCommandLine(stored, args);
  const std::string header = headerLine(std::nullopt, std::nullopt, config);
  EXPECT_NE(header.find(" link-offset=12.0 osc-offset=-20.5 auto-resync=on midi=off midi-offset=0.0 "),
            std::string::npos)
      << header;
  EXPECT_TRUE(withCommandLine(stored, {}).settings.linkOffsetMs == 12 &&
              !withCommandLine(stored, {}).settings.autoResync);
}

// The range and the jump come from the settings unless the command line gives them, reach the
// start request, and the header names them.
TEST(ListenHeader, RangeAndJumpFromTheSettingsOrTheCommandLine) {
  StoredSettings stored;
  EXPECT_TRUE(headerLine(std::nullopt, std::nullopt, withCommandLine(stored, {})).find(" range=96.0 jump=off ") !=
              std::string::npos);
  stored.loBpm = 70;
  stored.jumpBpm = 8;
  const ListenConfig fromSettings = withCommandLine(stored, {});
  EXPECT_EQ(startRequest(fromSettings.settings, std::nullopt).loBpm, 70);
  EXPECT_EQ(startRequest(fromSettings.settings, std::nullopt).jumpBpm, 8);
  EXPECT_TRUE(headerLine(std::nullopt, std::nullopt, fromSettings).find(" range=70.0 jump=8.0 ") != std::string::npos);
  const ListenArgs args = listenArgs({"--range", "110", "--jump", "0"});
  const ListenConfig fromLine = withCommandLine(stored, args);
  EXPECT_EQ(startRequest(fromLine.settings, std::nullopt).loBpm, 110);
  EXPECT_EQ(startRequest(fromLine.settings, std::nullopt).jumpBpm, 0);
  EXPECT_TRUE(headerLine(std::nullopt, std::nullopt, fromLine).find(" range=110.0 jump=off ") != std::string::npos);
}

// --midi alone turns the clock on unconnected; with ports, the header lists them as given.
TEST(ListenHeader, NamesTheMidiClocksPorts) {
  const struct {
    std::vector<std::string> midi;
    const char* field;
  } cases[] = {
      {{}, " midi=off "},
      {{"--midi"}, " midi=on "},
      {{"--midi", "system:midi_playback_1", "--midi", "a2j:Midi Through [14] (playback)"},
       " midi=\"system:midi_playback_1,a2j:Midi Through [14] (playback)\" "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line = c.midi;
    line.insert(line.end(), {"--midi-offset", "25"});
    const ListenArgs args = listenArgs(line);
    const std::string header = headerLine(std::nullopt, std::nullopt, withCommandLine({}, args));
    EXPECT_NE(header.find(c.field), std::string::npos) << header;
    EXPECT_NE(header.find(" midi-offset=25.0 "), std::string::npos) << header;
  }
}

// OSC in: off unless set; on, with the senders it hears ("any" without a list).
TEST(ListenHeader, NamesWhereOscInListensAndWhomItHears) {
  StoredSettings stored;
  EXPECT_TRUE(headerLine(std::nullopt, std::nullopt, withCommandLine(stored, {})).ends_with(" osc-in=off web=off"));
  stored.oscIn = "9100";
  EXPECT_TRUE(headerLine(std::nullopt, std::nullopt, withCommandLine(stored, {}))
                  .ends_with(" osc-in=9100 osc-in-from=any web=off"));
  const ListenArgs args = listenArgs({"--osc-in", "127.0.0.1:9200", "--osc-in-from", "10.0.0.0/8,::1"});
  const ListenConfig config = withCommandLine(stored, args);
  EXPECT_TRUE(headerLine(std::nullopt, std::nullopt, config)
                  .ends_with(" osc-in=127.0.0.1:9200 osc-in-from=10.0.0.0/8,::1 web=off"))
      << headerLine(std::nullopt, std::nullopt, config);
}

// The remote page: its address with the token once it listens, "off" otherwise.
TEST(ListenHeader, GivesTheRemotePagesAddressWithItsToken) {
  const ListenArgs args = listenArgs({"--web", "8000"});
  ListenConfig config = withCommandLine({}, args);
  EXPECT_EQ(config.settings.web, "8000");
  config.webUrl = webPageUrl("192.168.1.20", 8000, "0123456789abcdef0123456789abcdef");
  // Quoted, as every value with '=' in it.
  EXPECT_TRUE(headerLine(std::nullopt, std::nullopt, config)
                  .ends_with(" web=\"http://192.168.1.20:8000/?token=0123456789abcdef0123456789abcdef\""));
  EXPECT_EQ(webPageUrl("::1", 80, "t"), "http://[::1]:80/?token=t");
}

}  // namespace
}  // namespace ostinel
