#include "offline/offline_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/offline/fixtures.h"
#include "tools/beat_material/beat_material.h"
#include "tools/demo_track/groove.h"

#ifndef OSTINEL_BINARY
#error "OSTINEL_BINARY must name the ostinel executable"
#endif

namespace ostinel {
namespace {

using test::lines;
using test::TempDir;

struct Log {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

Log runIn(const std::string& path, double start = 128) {
  std::ostringstream out;
  std::ostringstream err;
  Log log;
  log.status = runOffline(path, start, out, err);
  log.lines = lines(out.str());
  log.err = err.str();
  return log;
}

std::string stateOf(const std::string& line) { return line.substr(9, 9); }
std::string tempoOf(const std::string& line) { return line.substr(19, 7); }
// The estimator's refinement lands within a few hundredths of a steady tempo (120.02 at 44.1 kHz).
double bpmOf(const std::string& line) { return std::stod(tempoOf(line)); }

TEST(LogLine, HasTheFixedColumns) {
  EXPECT_EQ(logLine(3.0, FollowState::hold, 128, "waiting for a beat"),
            "   3.0s  HOLD       128.00  waiting for a beat");
  EXPECT_EQ(logLine(6.037, FollowState::candidate, 124.994, "maybe 124.0? (0 of 8 s), keeping 128.0"),
            "   6.0s  LISTENING  124.99  maybe 124.0? (0 of 8 s), keeping 128.0");
  EXPECT_EQ(logLine(7140.0, FollowState::glide, 1234.567, ""), "7140.0s  GLIDING   1234.57  ");
  EXPECT_EQ(logLine(123456.7, FollowState::locked, 99.5, "beat 99.5"), "123456.7s  LOCKED      99.50  beat 99.5");
}

class OfflineRunFile : public ::testing::Test {
 protected:
  std::string wav(const std::string& name, const std::vector<float>& mono, int rate) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(writeWav(path, mono, 1, rate));
    return path;
  }
  TempDir dir;
};

TEST_F(OfflineRunFile, FirstLineAtThreeSecondsThenEverySixtyFiveBlocks) {
  const auto path = wav("g.wav", test::groove(20, 120, 44100), 44100);
  const Log log = runIn(path);
  EXPECT_EQ(log.status, 0);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines[0], "   3.0s  HOLD       128.00  waiting for a beat");
  // 65 blocks of 2048 samples apart: the time at the end of block 65·k.
  for (std::size_t k = 0; k < log.lines.size(); ++k) {
    char want[16];
    std::snprintf(want, sizeof want, "%6.1fs", static_cast<double>(65 * (k + 1) * 2048) / 44100);
    EXPECT_EQ(log.lines[k].substr(0, 7), want) << k;
  }
  EXPECT_EQ(log.lines.size(), 20u * 44100 / 2048 / 65);  // nothing printed at the end
  // The first estimate comes at block 130 (6.04 s), the one that prints the second line: only
  // when each block's time is taken at its end.
  ASSERT_GE(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1].substr(0, 9), "   6.0s  ");
  EXPECT_EQ(log.lines[1].find("waiting for a beat"), std::string::npos) << log.lines[1];
}

TEST_F(OfflineRunFile, ShortFilesPrintNothingUntilABlockEndsAtThreeSeconds) {
  // Block 65 is the first to end at or after 3.0 s (3.018 s); a time taken at the start of each
  // block would put the first line one block later.
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {{0, 0},     {2047, 0},          {2048, 0},
                                                                  {44100, 0}, {65 * 2048 - 1, 0}, {65 * 2048, 1}};
  for (const auto& [samples, want] : cases) {
    const auto path = wav("short.wav", std::vector<float>(samples, 0.25f), 44100);
    const Log log = runIn(path);
    EXPECT_EQ(log.status, 0) << samples;
    EXPECT_EQ(log.lines.size(), want) << samples;
  }
}

TEST_F(OfflineRunFile, TheFirstChannelIsAnalysedByDefault) {
  const int rate = 44100;
  const auto beats = test::groove(24, 120, rate);
  const std::vector<float> silent(beats.size(), 0.0f);
  const std::string path = dir.file("right-only.wav");
  ASSERT_TRUE(writeWav(path, test::interleave({silent, beats}), 2, rate));
  const Log log = runIn(path, 120);
  ASSERT_EQ(log.lines.size(), 7u);
  for (const auto& l : log.lines) {
    EXPECT_EQ(stateOf(l), "HOLD     ") << l;
    EXPECT_EQ(tempoOf(l), " 120.00") << l;
  }
  // The same beats on the left are heard.
  ASSERT_TRUE(writeWav(path, test::interleave({beats, silent}), 2, rate));
  EXPECT_EQ(stateOf(runIn(path, 120).lines.back()), "LOCKED   ");
}

TEST_F(OfflineRunFile, SteadyBeatLocksFromTheRightStartAndIsFoundFromTheDefault) {
  for (int rate : {44100, 48000, 96000}) {
    SCOPED_TRACE(rate);
    const auto path = wav("steady.wav", test::groove(44, 120, rate), rate);
    const Log fromRight = runIn(path, 120);
    ASSERT_FALSE(fromRight.lines.empty());
    EXPECT_EQ(fromRight.lines[0].substr(0, 7), "   3.0s");
    EXPECT_EQ(stateOf(fromRight.lines.back()), "LOCKED   ");
    EXPECT_NEAR(bpmOf(fromRight.lines.back()), 120.0, 0.025);
    std::set<std::string> states;
    for (const auto& l : fromRight.lines) states.insert(stateOf(l));
    EXPECT_EQ(states.count("LISTENING"), 0u);
    EXPECT_EQ(states.count("GLIDING  "), 0u);

    const Log fromDefault = runIn(path);
    std::vector<std::string> order;
    for (const auto& l : fromDefault.lines) {
      if (order.empty() || order.back() != stateOf(l)) order.push_back(stateOf(l));
    }
    const std::vector<std::string> want = {"HOLD     ", "LISTENING", "GLIDING  ", "LOCKED   "};
    EXPECT_EQ(order, want) << testing::PrintToString(fromDefault.lines);
    EXPECT_EQ(fromDefault.lines.back().substr(9), fromRight.lines.back().substr(9));
  }
}

TEST_F(OfflineRunFile, DemoTrackShowsEveryStateAndEndsOnItsSecondTempo) {
  const auto path = wav("demo.wav", synthesizeDemoTrack(44100), 44100);
  const Log log = runIn(path);
  std::vector<std::string> order;
  for (const auto& l : log.lines) {
    if (order.empty() || order.back() != stateOf(l)) order.push_back(stateOf(l));
  }
  // 124 BPM found and glided to, the breakdown held, then 128 BPM found and glided to.
  const std::vector<std::string> story = {"HOLD     ", "LISTENING", "GLIDING  ", "LOCKED   ",
                                          "HOLD     ", "LISTENING", "GLIDING  ", "LOCKED   "};
  std::size_t told = 0;
  for (const auto& st : order) {
    if (told < story.size() && st == story[told]) ++told;
  }
  EXPECT_EQ(told, story.size()) << testing::PrintToString(log.lines);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(order.front(), "HOLD     ");
  EXPECT_EQ(order.back(), "LOCKED   ");
  EXPECT_NEAR(bpmOf(log.lines.back()), 128.0, 0.025);

  // Every line exactly as before: detector values or their order (threads, segment seams) that
  // change at all move some threshold. After a deliberate change to the analysis, write the new
  // log with `ostinel --test` on this track (tools/demo_track, mono 44.1 kHz).
  std::ostringstream out;
  std::ostringstream err;
  runOffline(path, 128, out, err);
  EXPECT_EQ(out.str(), test::readFile(OSTINEL_TEST_DATA "/demo_track.log"));
}

// The program itself: dispatch, status and the exact standard output.
class Program : public ::testing::Test {
 protected:
  test::Ran ostinel(const std::string& args) { return test::run(test::shellQuote(OSTINEL_BINARY) + " " + args, dir); }
  TempDir dir;
};

TEST_F(Program, CantReadPrintsOneLineAndFails) {
  std::filesystem::create_directory(dir.file("folder"));
  std::ofstream(dir.file("notes.wav")) << "not audio\n";
  for (const std::string name : {"missing.wav", "folder", "notes.wav"}) {
    const std::string path = dir.file(name);
    const auto r = ostinel("--test " + test::shellQuote(path));
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, "can't read " + path + "\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // A relative path is printed as given.
  const auto r = test::run(
      "cd " + test::shellQuote(dir.file("")) + " && " + test::shellQuote(OSTINEL_BINARY) + " --test missing.wav", dir);
  EXPECT_EQ(r.out, "can't read missing.wav\n");
}

TEST_F(Program, ALogThatCannotBeWrittenFails) {
  const std::string path = dir.file("steady.wav");
  ASSERT_TRUE(writeWav(path, test::groove(8, 120, 44100), 1, 44100));
  const int rc = std::system(
      (test::shellQuote(OSTINEL_BINARY) + " --test " + test::shellQuote(path) + " >/dev/full 2>/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
}

TEST_F(Program, RunsTheTestFromEitherSideOfStart) {
  const std::string path = dir.file("steady.wav");
  ASSERT_TRUE(writeWav(path, test::groove(12, 120, 44100), 1, 44100));
  const auto before = ostinel("--start 120 --test " + test::shellQuote(path));
  const auto after = ostinel("--test " + test::shellQuote(path) + " --start 120");
  const auto bad = ostinel("--test " + test::shellQuote(path) + " --start ' 120'");
  EXPECT_EQ(before.status, 0);
  EXPECT_EQ(before.err, "");
  ASSERT_EQ(lines(before.out).size(), 3u);
  EXPECT_EQ(lines(before.out)[0], "   3.0s  HOLD       120.00  waiting for a beat");
  EXPECT_EQ(before.out, after.out);
  // A start the run can't take is a usage error, not a run at 128.
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "ostinel: --start must be a number from 20 to 500 BPM, not \" 120\" (see ostinel --help)\n");
  EXPECT_EQ(bad.out, "");
}

// --range and --jump show what a live run with those settings would do; their defaults change nothing.
TEST_F(Program, RangeAndJumpShapeTheTestRunAndTheirDefaultsChangeNothing) {
  const std::string path = dir.file("dnb.wav");
  ASSERT_TRUE(writeWav(path, test::groove(32, 174, 44100), 1, 44100));
  const auto plain = ostinel("--test " + test::shellQuote(path));
  const auto defaults = ostinel("--range 96 --test " + test::shellQuote(path) + " --jump 0");
  const auto halfJump = ostinel("--test " + test::shellQuote(path) + " --range 60 --jump 8");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(defaults.out, plain.out);
  EXPECT_NE(plain.out.find("new tempo 174.0, gliding"), std::string::npos) << plain.out;
  EXPECT_EQ(halfJump.status, 0);
  EXPECT_NE(halfJump.out.find("new tempo 87.0, jumping"), std::string::npos) << halfJump.out;
  ASSERT_FALSE(halfJump.out.empty());
  EXPECT_EQ(stateOf(lines(halfJump.out).back()), "LOCKED   ");
  EXPECT_NEAR(bpmOf(lines(halfJump.out).back()), 87.0, 0.025);
  for (const std::string bad : {"--range 59", "--range 151", "--jump -1", "--jump x", "--range"}) {
    const auto r = ostinel("--test " + test::shellQuote(path) + " " + bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.out, "") << bad;
    EXPECT_NE(r.err.find(bad.substr(0, 7)), std::string::npos) << r.err;
  }
}

// A booth out with the music on the right only, as WAV (read here) and FLAC (through FFmpeg).
TEST_F(Program, ChannelChoosesWhatIsHeardAndASilentFirstChannelIsTold) {
  const int rate = 44100;
  const auto beats = test::groove(40, 124, rate);
  const std::vector<float> silent(beats.size(), 0.0f);
  const std::string wavPath = dir.file("right-only.wav");
  ASSERT_TRUE(writeWav(wavPath, test::interleave({silent, beats}), 2, rate));
  ASSERT_TRUE(test::ffmpegConvert(wavPath, dir.file("right-only.flac"), "", dir));
  const std::string told = "ostinel: channel 1 is silent; channel 2 has signal (--channel 2 or --channel mix)\n";
  struct Case {
    const char* args;
    bool locks;
    std::string err;
  };
  const Case cases[] = {
      {"", false, told}, {"--channel 1", false, told}, {"--channel 2", true, ""}, {"--channel mix", true, ""}};
  for (const std::string name : {"right-only.wav", "right-only.flac"}) {
    const std::string path = dir.file(name);
    for (const Case& c : cases) {
      SCOPED_TRACE(name + " " + c.args);
      const auto r = ostinel("--test " + test::shellQuote(path) + " " + c.args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, c.err);
      ASSERT_FALSE(r.out.empty());
      const std::string last = lines(r.out).back();
      if (c.locks) {
        EXPECT_EQ(stateOf(last), "LOCKED   ") << r.out;
        EXPECT_NEAR(bpmOf(last), 124.0, 0.5) << r.out;
      } else {
        EXPECT_EQ(stateOf(last), "HOLD     ") << r.out;
      }
    }
    // A channel the file lacks is the command line's mistake: nothing is analysed.
    const auto lacking = ostinel("--test " + test::shellQuote(path) + " --channel 3");
    EXPECT_EQ(lacking.status, 2);
    EXPECT_EQ(lacking.out, "");
    EXPECT_EQ(lacking.err, "ostinel: " + path + " has 2 channels: there is no channel 3.\n");
  }
  // A file that plays on its first channel says nothing, whatever its other channels hold.
  const std::string leftPath = dir.file("left-only.wav");
  ASSERT_TRUE(writeWav(leftPath, test::interleave({beats, silent}), 2, rate));
  EXPECT_EQ(ostinel("--test " + test::shellQuote(leftPath)).err, "");
}

TEST_F(Program, CompressedFileGivesTheSameStory) {
  const std::string wavPath = dir.file("steady.wav");
  ASSERT_TRUE(writeWav(wavPath, test::groove(30, 120, 44100), 1, 44100));
  ASSERT_TRUE(test::ffmpegConvert(wavPath, dir.file("steady.mp3"), "-b:a 192k", dir));
  const auto r = ostinel("--start 120 --test " + test::shellQuote(dir.file("steady.mp3")));
  EXPECT_EQ(r.status, 0);
  ASSERT_FALSE(r.out.empty());
  const auto last = lines(r.out).back();
  EXPECT_EQ(stateOf(last), "LOCKED   ");
  EXPECT_NEAR(bpmOf(last), 120.0, 0.025);
}

TEST_F(Program, HelpAndVersion) {
  const auto help = ostinel("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--test FILE"), std::string::npos);
  const auto version = ostinel("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("ostinel ", 0), 0u);
}

TEST_F(Program, BeatsFileHoldsEachBeatAsPlacedAndLeavesTheLogAlone) {
  // The demo track's log, byte for byte, with the beats written beside it.
  const std::string demo = dir.file("demo.wav");
  ASSERT_TRUE(writeWav(demo, synthesizeDemoTrack(44100), 1, 44100));
  const auto withBeats =
      ostinel("--test " + test::shellQuote(demo) + " --beats " + test::shellQuote(dir.file("demo.txt")));
  EXPECT_EQ(withBeats.status, 0);
  EXPECT_EQ(withBeats.err, "");
  EXPECT_EQ(withBeats.out, test::readFile(OSTINEL_TEST_DATA "/demo_track.log"));

  // A straight 128 BPM piece: the format, the bar's count, and the beats on the music.
  const Material piece = renderMaterial({"straight128_44k", 44100, {{16, 128, DrumPattern::straight}}, false});
  const std::string path = dir.file("straight.wav");
  ASSERT_TRUE(writeWav(path, piece.samples, 1, 44100));
  const auto r = ostinel("--test " + test::shellQuote(path) + " --beats " + test::shellQuote(dir.file("b.txt")));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, ostinel("--test " + test::shellQuote(path)).out);
  const std::string text = test::readFile(dir.file("b.txt"));
  const std::regex line(R"(\d+\.\d{3} [1-4])");
  for (const std::string& l : lines(text)) EXPECT_TRUE(std::regex_match(l, line)) << l;
  const auto beats = parseBeatsText(text);
  ASSERT_TRUE(beats);
  const double beatSec = 60.0 / 128;
  const double barsStart = piece.musicStartSec + 4 * 4 * beatSec;
  // After the music's end the grid free-runs through the file's tail: no truth to hold it to.
  const double musicEnd = piece.beats.back().timeSec + beatSec / 2;
  std::size_t checked = 0;
  for (std::size_t i = 0; i < beats->size(); ++i) {
    const TrueBeat& b = (*beats)[i];
    if (i > 0) {
      EXPECT_GT(b.timeSec, (*beats)[i - 1].timeSec) << i;
      EXPECT_EQ(b.place, (*beats)[i - 1].place % 4 + 1) << i;
    }
    if (b.timeSec < barsStart || b.timeSec > musicEnd) continue;
    double off = 1e9;
    for (const TrueBeat& t : piece.beats) off = std::min(off, std::abs(t.timeSec - b.timeSec));
    EXPECT_LE(off, 0.020) << b.timeSec;
    ++checked;
  }
  // Every beat of the last twelve bars, bar the last few the file ends before.
  EXPECT_GE(checked, 12u * 4 - 2);

  // With the bar set by hand the first beat is the 1 and the places count on from it; the log
  // is the same.
  const auto manual =
      ostinel("--test " + test::shellQuote(path) + " --bar manual --beats " + test::shellQuote(dir.file("m.txt")));
  EXPECT_EQ(manual.out, r.out);
  const auto manualBeats = parseBeatsText(test::readFile(dir.file("m.txt")));
  ASSERT_TRUE(manualBeats && !manualBeats->empty());
  for (std::size_t i = 0; i < manualBeats->size(); ++i) EXPECT_EQ((*manualBeats)[i].place, i % 4 + 1) << i;
}

TEST_F(Program, EventsFileHoldsEachTurnAndLeavesTheLogAlone) {
  const Material piece = renderMaterial(
      {"breakdown8_44k",
       44100,
       {{16, 124, DrumPattern::straight}, {8, 124, DrumPattern::none}, {16, 124, DrumPattern::straight}}});
  ASSERT_TRUE(piece.dropSec);
  const std::string path = dir.file("breakdown.wav");
  ASSERT_TRUE(writeWav(path, piece.samples, 1, 44100));
  const auto r = ostinel("--test " + test::shellQuote(path) + " --events " + test::shellQuote(dir.file("e.txt")));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, ostinel("--test " + test::shellQuote(path)).out);
  const std::regex line(R"((\d+\.\d{3}) (breakdown|drop|phrase) (\d+))");
  int drops = 0;
  for (const std::string& l : lines(test::readFile(dir.file("e.txt")))) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    if (m[2] == "drop") {
      ++drops;
      EXPECT_NEAR(std::stod(m[1]), *piece.dropSec, 60.0 / 124) << l;
    }
  }
  EXPECT_EQ(drops, 1);
  const auto misplaced = ostinel("--events " + test::shellQuote(dir.file("x.txt")));
  EXPECT_EQ(misplaced.status, 2);
}

TEST_F(Program, BeatsFileMisuseAndFailures) {
  const std::string path = dir.file("steady.wav");
  ASSERT_TRUE(writeWav(path, test::groove(8, 120, 44100), 1, 44100));
  const std::string audio = test::shellQuote(path);
  const std::string log = ostinel("--test " + audio).out;
  ASSERT_FALSE(log.empty());
  const std::string missing = dir.file("missing/b.txt");
  const std::string unreadable = dir.file("none.wav");
  struct Case {
    std::string args;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      // After the whole log, one line and status 1, as with --plot.
      {"--test " + audio + " --beats " + test::shellQuote(missing), 1, log,
       "ostinel: can't write the beats " + missing + ": No such file or directory\n"},
      // A full disk shows when the file is closed.
      {"--test " + audio + " --beats /dev/full", 1, log,
       "ostinel: can't write the beats /dev/full: No space left on device\n"},
      {"--beats b.txt", 2, "",
       "ostinel: --beats writes a test run's beats: use it with --test FILE (see ostinel --help)\n"},
      {"--test " + audio + " --beats", 2, "", "ostinel: --beats needs the path of a text file (see ostinel --help)\n"},
  };
  for (const Case& c : cases) {
    const auto r = ostinel(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  // Audio that can't be read fails as without --beats, and leaves no beats file behind.
  const auto r = ostinel("--test " + test::shellQuote(unreadable) + " --beats " + test::shellQuote(dir.file("u.txt")));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "can't read " + unreadable + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("u.txt")));
}

#ifndef OSTINEL_WITH_WINDOW
TEST_F(Program, WindowModesSayTheyAreMissing) {
  for (const std::string args : {"", "--test", "--snapshot out.png --demo", "--autostart"}) {
    const auto r = ostinel(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err.find("no window"), std::string::npos) << args;
  }
}
#endif

}  // namespace
}  // namespace ostinel
