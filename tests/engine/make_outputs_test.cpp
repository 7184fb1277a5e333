// The one place that makes outputs: what it refuses before anything is sent.
#include "engine/outputs/make_outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  // The first host ends in the letter O, not a zero. The second carries a line break, which the
  // message must show escaped.
  const Case cases[] = {
      {{.host = "127.0.0.1:808O"}, "Arena's host is not HOST or HOST:PORT: \"127.0.0.1:808O\""},
      {{.host = "127.0.0.1:8080\nlink=off fake=1"},
       "Arena's host is not HOST or HOST:PORT: \"127.0.0.1:8080\\nlink=off fake=1\""},
      {{.host = "127.0.0.1:1", .oscTargets = oscTargets(257)}, "Too many OSC targets: 257, at most 256."},
  };
  for (const Case& c : cases) {
    const MadeOutputs made = makeOutputs(c.request, std::make_shared<test::FakeClock>());
    ASSERT_TRUE(made.error) << c.error;
    EXPECT_EQ(*made.error, c.error);
    // A refusal hands back no outputs, even in the last case, where the host is well formed.
    EXPECT_TRUE(made.outputs.empty());
  }
}

}  // namespace
}  // namespace ostinel
