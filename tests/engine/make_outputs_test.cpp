// The one place that makes outputs: what it refuses before anything is sent.
#include "engine/outputs/make_outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_messages.h"
#include "tests/support/fake_clock.h"

namespace ostinel {
namespace {

// Each target gets its own port from 20000 up; 257 of them end at 20256, still a valid port, so
// only their number is refused.
std::vector<std::string> oscTargets(int count) {
  std::vector<std::string> targets;
  for (int i = 0; i < count; ++i) targets.push_back("127.0.0.1:" + std::to_string(20000 + i));
  return targets;
}

TEST(MakeOutputs, RefusesWhatCanNotBeSentTo) {
  struct Case {
    StartRequest request;
    std::string error;
  };
  const Case cases[] = {
      {{.host = "127.0.0.1:808O"}, "Arena's host is not HOST or HOST:PORT: \"127.0.0.1:808O\""},
      {{.host = "127.0.0.1:8080\nlink=off fake=1"},
       "Arena's host is not HOST or HOST:PORT: \"127.0.0.1:8080\\nlink=off fake=1\""},
      {{.host = "127.0.0.1:1", .oscTargets = oscTargets(257)}, "Too many OSC targets: 257, at most 256."},
      // Nothing at all to send to, or OSC targets that are all skipped.
      {{}, noOutputsMessage()},
      {{.oscTargets = {"desk"}}, noOutputsMessage()},
  };
  for (const Case& c : cases) {
    const MadeOutputs made = makeOutputs(c.request, std::make_shared<test::FakeClock>());
    ASSERT_TRUE(made.error) << c.error;
    EXPECT_EQ(*made.error, c.error);
    EXPECT_TRUE(made.outputs.empty());
  }
}

// No host means no Arena, with Link on or off: any other output, or the page alone, runs without it
// from the default tempo.
TEST(MakeOutputs, RunsWithoutArenaWhenNoHostIsGiven) {
  struct Case {
    const char* name;
    StartRequest request;
    std::vector<OutputKind> kinds;
  };
  const Case cases[] = {
      {"OSC", {.oscTargets = {"127.0.0.1:9"}}, {OutputKind::osc}},
      {"MIDI", {.midi = true}, {OutputKind::midi}},
      {"the page", {.page = true}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MadeOutputs made = makeOutputs(c.request, std::make_shared<test::FakeClock>());
    ASSERT_FALSE(made.error) << *made.error;
    std::vector<OutputKind> kinds;
    for (const auto& output : made.outputs) kinds.push_back(output->kind());
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_FALSE(made.arenaMissed);
    EXPECT_EQ(made.startBpm, defaultTempoBpm);
  }
}

}  // namespace
}  // namespace ostinel
