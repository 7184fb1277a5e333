#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostinel {
namespace {

Command parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/ostinel");
  return parseCommandLine(args);
}

Command testRun(std::string path, double bpm = defaultStartBpm) {
  return {Mode::test, std::move(path), bpm, false};
}
Command snapshotRun(std::string path, bool demo) {
  return {Mode::snapshot, std::move(path), defaultStartBpm, demo};
}
const Command window{Mode::window, "", defaultStartBpm, false};

struct DispatchCase {
  std::vector<std::string> args;
  Command want;
};

TEST(Dispatch, FollowsTheOrderTestThenSnapshotThenWindow) {
  const std::vector<DispatchCase> cases = {
      {{}, window},
      {{"--autostart"}, window},
      {{"--test", "a.wav"}, testRun("a.wav")},
      {{"--start", "120", "--test", "a.wav"}, testRun("a.wav", 120)},
      {{"--test", "a.wav", "--start", "120"}, testRun("a.wav", 120)},
      {{"--test", "a.wav", "--start"}, testRun("a.wav")},
      {{"--test", "a.wav", "--start", "fast"}, testRun("a.wav")},
      // Only the first --start counts, even when it has nothing after it.
      {{"--test", "a.wav", "--start", "fast", "--start", "100"}, testRun("a.wav")},
      // --test as the last argument is no test run.
      {{"--test"}, window},
      {{"--start", "120", "--test"}, window},
      {{"--snapshot", "out.png", "--test"}, snapshotRun("out.png", false)},
      // The first --test decides, and what follows it is the path whatever it looks like.
      {{"--test", "--start", "120"}, testRun("--start", 120)},
      {{"--test", "a.wav", "--test", "b.wav"}, testRun("a.wav")},
      // --test wins over --snapshot in either order.
      {{"--snapshot", "out.png", "--test", "a.wav"}, testRun("a.wav")},
      {{"--test", "a.wav", "--snapshot", "out.png", "--demo"}, testRun("a.wav")},
      {{"--snapshot", "out.png"}, snapshotRun("out.png", false)},
      {{"--snapshot", "out.png", "--demo"}, snapshotRun("out.png", true)},
      {{"--demo", "--snapshot", "out.png"}, snapshotRun("out.png", true)},
      {{"--snapshot"}, window},
      {{"--demo", "--snapshot"}, window},
      {{"--snapshot", "--demo"}, snapshotRun("--demo", true)},
      // Exact matches only.
      {{"--test=a.wav"}, window},
      {{"-test", "a.wav"}, window},
      {{"--TEST", "a.wav"}, window},
      // --help and --version only where neither mode applies.
      {{"--help"}, {Mode::help, "", defaultStartBpm, false}},
      {{"-h"}, {Mode::help, "", defaultStartBpm, false}},
      {{"--version"}, {Mode::version, "", defaultStartBpm, false}},
      {{"--autostart", "--version", "--help"}, {Mode::version, "", defaultStartBpm, false}},
      {{"--help", "--version"}, {Mode::help, "", defaultStartBpm, false}},
      {{"--test", "a.wav", "--help"}, testRun("a.wav")},
      {{"--test", "--help"}, testRun("--help")},
      {{"--snapshot", "out.png", "--version"}, snapshotRun("out.png", false)},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += "[" + a + "] ";
    EXPECT_EQ(parse(c.args), c.want) << line;
  }
}

TEST(Dispatch, StartTempoIsTheWholeTextAsAFloatingPointNumberWithinArenasRange) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"120", 120},       {"120.5", 120.5},    {"+120", 120},        {"120.", 120},
      {"1.2e2", 120},     {"1E2", 100},        {"20", 20},           {"500", 500},
      {"0x78", 120},      {"0X1.Ep6", 120},    {"0x1p7", 128},
      // Outside 20-500 BPM, or not finite: as if it did not parse.
      {".5", 128},        {"-7", 128},         {"0", 128},           {"19.99", 128},
      {"500.01", 128},    {"inf", 128},        {"-Infinity", 128},   {"1e999", 128},
      {"nan", 128},       {"-nan", 128},       {"nan(0x7)", 128},
      // Not a number as a whole: 128 stays.
      {" 120", 128},      {"\t120", 128},      {"\n120", 128},       {"120 ", 128},
      {"120x", 128},      {"120bpm", 128},     {"1,5", 128},         {"fast", 128},
      {"", 128},          {"0x", 128},         {"x78", 128},         {"--test", 128},
      {"1e", 128},        {"infinite", 128},   {"12 0", 128},
  };
  for (const auto& [text, want] : cases) {
    const Command got = parse({"--test", "a.wav", "--start", text});
    EXPECT_EQ(got.mode, Mode::test) << "[" << text << "]";
    EXPECT_EQ(got.startBpm, want) << "[" << text << "]";
  }
}

}  // namespace
}  // namespace ostinel
