/*
 * Checks parsePageCommand, which turns one JSON message and the sender's address into a Command,
 * or into none. The first test feeds it messages that must be read and compares each result with a
 * whole Command, so source and sender are checked along with kind and values. The second feeds it
 * messages that must give none. The calls share no state, so a case can be added or moved freely.
 */
#include "remote/page_command.h"

#include <gtest/gtest.h>

namespace ostinel {
namespace {

TEST(PageCommand, ReadsEachCommandWithSourceAndSender) {
  struct Case {
    std::string_view message;
    CommandKind kind;
    double bpm;
  };
  // The rows also cover spaces around the object, either order of keys and a whole number for bpm
  // (90 is read as 90.0). In the last row tap carries a bpm and an unknown key: neither makes the
  // message fail, and the bpm stays 0 instead of 90.
  const Case cases[] = {
      {R"({"command":"resync"})", CommandKind::resync, 0},
      {R"({"command":"tap"})", CommandKind::tap, 0},
      {R"({"command":"half"})", CommandKind::halfTime, 0},
      {R"({"command":"double"})", CommandKind::doubleTime, 0},
      {R"( {"bpm":128.5, "command":"tempo"} )", CommandKind::setTempo, 128.5},
      {R"({"command":"tempo","bpm":90})", CommandKind::setTempo, 90},
      {R"({"command":"tap","bpm":90,"extra":[1]})", CommandKind::tap, 0},
  };
  for (const Case& c : cases) {
    const std::optional<Command> command = parsePageCommand(c.message, "192.168.1.20");
    // Stops the test on an empty result, which the next line would dereference.
    ASSERT_TRUE(command) << c.message;
    EXPECT_EQ(*command, (Command{c.kind, c.bpm, CommandSource::web, "192.168.1.20"})) << c.message;
  }
  // Both commands read the key "auto" but into different fields: range's is the fifth value of
  // Command, after the sender, while bar's is barAuto. Both values are tried, so a parser that
  // ignored the key could not pass.
  for (const bool automatic : {true, false}) {
    const std::string message = std::string(R"({"command":"range","auto":)") + (automatic ? "true}" : "false}");
    EXPECT_EQ(parsePageCommand(message, "h"), (Command{CommandKind::setRange, 0, CommandSource::web, "h", automatic}))
        << message;
    Command bar{CommandKind::setBar, 0, CommandSource::web, "h"};
    bar.barAuto = automatic;
    EXPECT_EQ(parsePageCommand(std::string(R"({"command":"bar","auto":)") + (automatic ? "true}" : "false}"), "h"),
              bar);
  }
}

TEST(PageCommand, RefusesAnythingElse) {
  using namespace std::literals;
  // Each message breaks one thing: the JSON itself, the type of the root, the case of a name, a
  // missing argument or an argument's type. 1e999 is well-formed JSON but beyond the largest
  // double, about 1.8e308. The last one needs the sv suffix: it keeps the trailing NUL in the
  // view's length, where a plain literal would end at the NUL and be a valid tap. The list's type
  // is spelled out because it mixes char arrays with a string_view.
  for (const std::string_view message : std::initializer_list<std::string_view>{"",
                                                                                "tap",
                                                                                "null",
                                                                                "[]",
                                                                                R"("tap")",
                                                                                R"({"command":"tap")",
                                                                                R"({"Command":"tap"})",
                                                                                R"({"command":1})",
                                                                                R"({"command":"start"})",
                                                                                R"({"command":"stop"})",
                                                                                R"({"command":"TAP"})",
                                                                                R"({"command":"tempo"})",
                                                                                R"({"command":"tempo","bpm":"128"})",
                                                                                R"({"command":"tempo","bpm":null})",
                                                                                R"({"command":"tempo","bpm":1e999})",
                                                                                R"({"command":"tempo","bpm":-1e999})",
                                                                                R"({"command":"range"})",
                                                                                R"({"command":"range","auto":1})",
                                                                                R"({"command":"range","auto":"true"})",
                                                                                R"({"command":"range","auto":null})",
                                                                                R"({"command":"bar"})",
                                                                                R"({"command":"bar","auto":"manual"})",
                                                                                "{\"command\":\"tap\"}\0"sv})
    EXPECT_FALSE(parsePageCommand(message, "h")) << message;
}

}  // namespace
}  // namespace ostinel
