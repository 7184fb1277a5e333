// The program's headless mode as a user runs it: the real binary against a private PulseAudio
// daemon with music playing into its null sink, and the Arena double. These take real time.
// The program runs itself in a network namespace with loopback alone, where Link may be enabled.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <lo/lo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/tempo_rules.h"
#include "offline/log_line.h"
#include "tests/arena/test_support.h"
#include "tests/support/osc_receiver.h"
#include "tests/support/private_network.h"
#include "tests/support/private_pulse.h"
#include "tests/support/qr_decode.h"
#include "tests/support/signals.h"
#include "tools/arena_double/arena_double.h"
#include "tools/link_peer/link_peer.h"

extern char** environ;

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions();
#endif

namespace ostinel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::PrivatePulse;
using test::SinkPlayer;
using test::TempDir;

// Where the program's standard output goes. `stuck`: a pipe filled before the start and never read.
enum class Stdout { pipe, full, closed, stuck };

// Fills the pipe behind `fd` until it takes no more, so that the next write blocks.
void fillPipe(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string filler(4096, '#');
  while (::write(fd, filler.data(), filler.size()) > 0) {}
  ::fcntl(fd, F_SETFL, flags);
}

// The program (or another, `binary`) with pipes on its standard output and error, read on a thread
// of its own.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, Stdout to = Stdout::pipe,
          const std::string& binary = OSTINEL_BINARY) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    if (to == Stdout::stuck) fillPipe(out[1]);
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (to == Stdout::full) posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    if (to == Stdout::closed) posix_spawn_file_actions_addclose(&actions, 1);
    if (posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (to == Stdout::stuck) {
      stuckFd_ = out[0];  // held open, never read
      out[0] = -1;
    }
    reader_ = std::thread([this, outFd = out[0], errFd = err[0]] { read(outFd, errFd); });
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (stuckFd_ >= 0) ::close(stuckFd_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int sig) const { ::kill(pid_, sig); }
  /// Stops reading standard output and closes it, as `| head -1` does once it has its line.
  void closeOut() { closeOut_.store(true); }

  /// The lines of standard output so far.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string errText() const {
    std::lock_guard lock(mutex_);
    return err_;
  }
  /// Standard error without the outputs' status lines ("/ostinel/status …").
  std::string errTextBesideStatus() const {
    std::istringstream err(errText());
    std::string kept;
    for (std::string line; std::getline(err, line);)
      if (!line.starts_with("/ostinel/status ")) kept += line + '\n';
    return kept;
  }
  /// Waits until some line satisfies `match`; its index.
  std::optional<std::size_t> waitForLine(const std::function<bool(const std::string&)>& match,
                                         Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    for (std::size_t seen = 0;;) {
      const auto now = lines();
      for (; seen < now.size(); ++seen)
        if (match(now[seen])) return seen;
      if (Clock::now() > deadline || status_) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }
  /// The exit status (128 + signal when killed), or none while it still runs after `timeout`.
  std::optional<int> waitExit(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(2ms);
    }
    if (reader_.joinable()) reader_.join();  // the pipes close with the process
    return status_;
  }

 private:
  void read(int outFd, int errFd) {
    std::string partial;
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = outFd >= 0 ? 2 : 1;
    char buf[4096];
    while (open > 0 && ::poll(fds, 2, 20) >= 0) {
      if (fds[0].fd >= 0 && closeOut_.load()) {
        ::close(fds[0].fd);
        fds[0].fd = -1;
        --open;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0) continue;
        if (fds[i].revents == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open;
          continue;
        }
        std::lock_guard lock(mutex_);
        if (i == 1) {
          err_.append(buf, static_cast<std::size_t>(n));
          continue;
        }
        partial.append(buf, static_cast<std::size_t>(n));
        for (std::size_t eol; (eol = partial.find('\n')) != std::string::npos; partial.erase(0, eol + 1))
          lines_.push_back(partial.substr(0, eol));
      }
    }
  }

  pid_t pid_ = -1;
  int stuckFd_ = -1;
  std::atomic<bool> closeOut_{false};
  std::optional<int> status_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::string err_;
};

// One log line: time, state, tempo, note.
struct LogLine {
  double sec = 0;
  std::string state;
  std::string bpmText;  // as written, two decimals
  double bpm = 0;
  std::string note;
};
// The columns of "%6.1fs  %-9s %7.2f  %s"; none when the line does not have them.
std::optional<LogLine> parseLogLine(const std::string& line) {
  if (line.size() < 28 || line.compare(6, 3, "s  ") != 0 || line[18] != ' ' || line.compare(26, 2, "  ") != 0) {
    return std::nullopt;
  }
  auto trimmed = [&](std::size_t from, std::size_t n) {
    std::string t = line.substr(from, n);
    t.erase(0, t.find_first_not_of(' '));
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  };
  LogLine l{std::strtod(line.c_str(), nullptr), trimmed(9, 9), trimmed(19, 7), 0, line.substr(28)};
  l.bpm = std::strtod(l.bpmText.c_str(), nullptr);
  const bool known = l.state == "HOLD" || l.state == "LISTENING" || l.state == "GLIDING" || l.state == "LOCKED";
  if (!known || l.bpmText.size() < 4 || l.bpmText[l.bpmText.size() - 3] != '.') return std::nullopt;
  return l;
}

class ListenLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse.ok()) << pulse.problem();
    ASSERT_FALSE(config.path().empty());
    std::filesystem::create_directories(config.path() / "ostinel");
#if defined(__SANITIZE_THREAD__)
    // The program meets the same libpulse internals as this test under ThreadSanitizer. Its usual
    // second of sleep at exit would count against the stop-within-a-second test.
    std::ofstream(config.path() / "tsan.supp") << __tsan_default_suppressions();
    env.push_back("TSAN_OPTIONS=atexit_sleep_ms=0:suppressions=" + (config.path() / "tsan.supp").string());
#endif
  }
  // The window's settings file, as a user would have left it.
  void storeSettings(const std::string& text) { std::ofstream(settingsFile()) << "[General]\n" << text; }
  std::filesystem::path settingsFile() const { return config.path() / "ostinel" / "ostinel.conf"; }
  std::unique_ptr<Program> run(const std::vector<std::string>& args, Stdout to = Stdout::pipe) {
    return std::make_unique<Program>(args, env, to);
  }

  PrivatePulse pulse{2};
  TempDir config;
  std::vector<std::string> env{"XDG_CONFIG_HOME=" + config.path().string()};
};

std::string slurp(const std::filesystem::path& path) {
  std::ostringstream s;
  s << std::ifstream(path).rdbuf();
  return s.str();
}

TEST_F(ListenLive, GlidesArenaTo128ThenStopsOnSigtermWithinASecondThoughArenaHasStalled) {
  const auto groove = std::make_shared<std::vector<float>>(test::groove(30, 128, 48000));
  SinkPlayer player(2, 48000, [groove](std::size_t i, float* out) { out[0] = out[1] = (*groove)[i % groove->size()]; });
  ASSERT_TRUE(player.ok());
  ArenaDouble::Options options;
  options.tempo = 120;
  ArenaDouble arena(options);
  ASSERT_TRUE(arena.ok());
  // Host and glide come from the settings; the command line sets the rest.
  storeSettings("host=" + arena.host() + "\nglide=2\nconfirm=20\n");
  const std::string stored = slurp(settingsFile());

  auto program = run({"--listen", "--device", "Monitor of OstinelSink", "--confirm", "4"});
  ASSERT_TRUE(program->started());
  ASSERT_TRUE(program->waitForLine([](const std::string&) { return true; }, 10s)) << program->errText();
  EXPECT_EQ(program->lines().front(),
            "input=\"Monitor of OstinelSink\" index=0 rate=48000 channels=2 channel=1 arena=" + arena.host() +
                " link=off osc=off link-offset=0.0 osc-offset=0.0 auto-resync=off midi=off midi-offset=0.0 range=96.0 "
                "jump=off bar=auto osc-in=off web=off");
  const auto locked = program->waitForLine(
      [](const std::string& l) {
        const auto log = parseLogLine(l);
        return log && log->state == "LOCKED" && std::abs(log->bpm - 128) < 0.3;
      },
      40s);
  ASSERT_TRUE(locked) << program->errText();
  const std::vector<std::string> lines = program->lines();
  bool glided = false;
  std::vector<double> periodic;
  std::string state = "HOLD";
  for (std::size_t i = 1; i <= *locked; ++i) {
    const auto log = parseLogLine(lines[i]);
    ASSERT_TRUE(log) << lines[i];
    glided = glided || log->state == "GLIDING";
    if (log->state == state) periodic.push_back(log->sec);  // no change of state: the 3-second line
    state = log->state;
  }
  EXPECT_TRUE(glided);
  ASSERT_GE(periodic.size(), 3u);
  // A 3-second line that falls on a change of state is that change's line, so a gap may be 6 s.
  for (std::size_t i = 1; i < periodic.size(); ++i) {
    const double gap = periodic[i] - periodic[i - 1];
    EXPECT_GT(gap, 2.5) << i;
    EXPECT_NEAR(gap, logEverySec * std::round(gap / logEverySec), 0.5) << i;
  }
  ASSERT_FALSE(arena.puts().empty());
  EXPECT_NEAR(arena.puts().back(), 128, 0.3);

  // Arena stops answering: the program's once-a-second read of its tempo hangs.
  const std::size_t before = arena.requests().size();
  arena.setDelay(3600);
  ASSERT_TRUE(test::waitUntil(
      [&] {
        const auto r = arena.requests();
        return r.size() > before && r.back().status == 0;
      },
      3))
      << "no request waits for the stalled Arena";
  const auto signalled = Clock::now();
  program->signal(SIGTERM);
  const auto status = program->waitExit(5s);
  const auto took = Clock::now() - signalled;
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, 1s);
  const std::string last = program->lines().back();
  const auto stop = parseLogLine(last);
  ASSERT_TRUE(stop) << last;
  // The tempo Arena holds: the last write it took (a write sent into the stall never landed, while
  // the follower may have moved on by then).
  const std::string prefix = "Stopped. Arena left at ";
  ASSERT_EQ(stop->note.rfind(prefix, 0), 0u) << stop->note;
  EXPECT_NEAR(std::stod(stop->note.substr(prefix.size())), arena.tempo(), 0.005) << stop->note;
  // The groove's beat was found (one line; the loop's seam may lose and find it again), then at
  // most Arena's health, if the stall lasted a second before the signal.
  std::string err = program->errTextBesideStatus();
  const std::string found = "Beat found at ";
  ASSERT_EQ(err.rfind(found, 0), 0u) << err;
  EXPECT_NEAR(std::stod(err.substr(found.size())), 128, 1) << err;
  // The groove's phrases are told too, every eight bars.
  for (std::size_t at = 0; (at = err.find("Phrase at bar ", at)) != std::string::npos;) {
    if (at == 0 || err[at - 1] == '\n') {
      err.erase(at, err.find('\n', at) + 1 - at);
    } else {
      ++at;
    }
  }
  for (std::size_t at = 0; (at = err.find("Beat ", at)) != std::string::npos;) {
    if (at == 0 || err[at - 1] == '\n') {
      err.erase(at, err.find('\n', at) + 1 - at);
    } else {
      ++at;
    }
  }
  EXPECT_TRUE(err.empty() || (err.rfind("Arena no answer since ", 0) == 0 && err.find('\n') == err.size() - 1)) << err;
  EXPECT_EQ(slurp(settingsFile()), stored);  // nothing written back
}

TEST_F(ListenLive, SigintStopsCleanlyAndASecondSignalWhileStoppingEndsAtOnce) {
  ArenaDouble::Options options;
  options.tempo = 120;
  ArenaDouble arena(options);
  // SIGHUP (a closed terminal, a service manager's hang-up) stops it like the others.
  for (const int stop : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(stop);
    auto program = run({"--listen", "--host", arena.host()});
    ASSERT_TRUE(program->waitForLine([](const std::string&) { return true; }, 10s)) << program->errText();
    const auto signalled = Clock::now();
    program->signal(stop);
    EXPECT_EQ(program->waitExit(5s), 0);
    EXPECT_LT(Clock::now() - signalled, 1s);
    ASSERT_EQ(program->lines().size(), 2u);  // the header and the stop line
    EXPECT_EQ(parseLogLine(program->lines().back())->note, "Stopped. Arena left at 120.00 BPM");
  }

  // While the start still waits for a stalled Arena, a stop waits for nothing, and a second
  // signal does not even wait for the stop.
  arena.setDelay(3600);
  for (bool twice : {false, true}) {
    const std::size_t before = arena.requests().size();
    auto stalled = run({"--listen", "--host", arena.host()});
    ASSERT_TRUE(test::waitUntil(
        [&] {
          const auto r = arena.requests();
          return r.size() > before && r.back().status == 0;
        },
        5));
    const auto at = Clock::now();
    stalled->signal(SIGTERM);
    if (twice) stalled->signal(SIGINT);  // another signal: two of one kind may merge into one
    const std::optional<int> status = stalled->waitExit(5s);
    // A stop that outlasts its grace ends with 0; a second signal with 128 + its number.
    if (twice) {
      EXPECT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM) << status.value_or(-1);
    } else {
      EXPECT_EQ(status, 0);
    }
    EXPECT_LT(Clock::now() - at, 1s);
    EXPECT_TRUE(stalled->lines().empty());  // it never listened
  }
}

// A log that can't be written is no run: one line on standard error and status 1, as --test does.
TEST_F(ListenLive, AFullOrClosedStandardOutputStopsTheRunWithOneLine) {
  ArenaDouble::Options options;
  options.tempo = 120;
  ArenaDouble arena(options);
  for (const Stdout to : {Stdout::full, Stdout::closed}) {
    SCOPED_TRACE(to == Stdout::full ? "full" : "closed");
    auto program = run({"--listen", "--host", arena.host()}, to);
    EXPECT_EQ(program->waitExit(10s), 1);
    const std::string err = program->errText();
    EXPECT_TRUE(err.starts_with("ostinel: can't write the log to standard output")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// The OSC targets of the command line replace the stored ones; a stored one that is not
// HOST:PORT is reported and skipped.
TEST_F(ListenLive, SendsToTheOscTargetsOfTheCommandLineOnly) {
  ArenaDouble::Options options;
  options.tempo = 120;
  ArenaDouble arena(options);
  test::OscReceiver osc, stored;
  storeSettings("osc=" + stored.target() + "\n");
  auto program = run({"--listen", "--host", arena.host(), "--osc", osc.target()});
  ASSERT_TRUE(program->waitForLine([](const std::string&) { return true; }, 10s)) << program->errText();
  EXPECT_NE(program->lines().front().find(" osc=" + osc.target() + " "), std::string::npos) << program->lines().front();
  ASSERT_TRUE(osc.waitFor("/ostinel/state", 1));
  ASSERT_TRUE(osc.waitFor("/ostinel/bpm", 1));
  EXPECT_EQ(osc.at("/ostinel/state")[0].s, "HOLD");
  EXPECT_FLOAT_EQ(osc.at("/ostinel/bpm")[0].f, 120.0f);
  program->signal(SIGINT);
  EXPECT_EQ(program->waitExit(5s), 0);
  EXPECT_TRUE(stored.received().empty());
}

// Each output's status as it changes, one line each: OSC to a port where nothing listens, then a
// receiver there; MIDI clock on a box whose JACK server has not come.
TEST_F(ListenLive, TellsEachOutputsStatusAsItChanges) {
  ArenaDouble::Options options;
  options.tempo = 120;
  ArenaDouble arena(options);
  std::string closed;
  unsigned closedPort = 0;
  {
    const test::OscReceiver gone;
    closed = gone.target();
    closedPort = static_cast<unsigned>(std::stoul(closed.substr(closed.rfind(':') + 1)));
  }
  env.insert(env.end(), {"JACK_DEFAULT_SERVER=ostinel-app-test-none", "JACK_NO_START_SERVER=1"});
  auto program = run({"--listen", "--host", arena.host(), "--osc", closed, "--midi", "synth:in"});
  ASSERT_TRUE(program->waitForLine([](const std::string&) { return true; }, 10s)) << program->errText();
  const auto told = [&](const std::string& line) {
    return test::waitUntil([&] { return program->errText().find(line + "\n") != std::string::npos; }, 10);
  };
  EXPECT_TRUE(told("/ostinel/status MIDI: waiting for a JACK server")) << program->errText();
  EXPECT_TRUE(told("/ostinel/status OSC: no receiver")) << program->errText();
  const test::OscReceiver appeared(false, closedPort);
  EXPECT_TRUE(told("/ostinel/status OSC: sending")) << program->errText();
  EXPECT_TRUE(appeared.waitFor("/ostinel/bpm", 1));
  EXPECT_EQ(program->errText().find("/ostinel/status Arena"), std::string::npos) << program->errText();
  program->signal(SIGINT);
  EXPECT_EQ(program->waitExit(5s), 0);
}

// What of the settings file is not used is told, one line each, and the default taken.
TEST_F(ListenLive, TellsOfAnUnknownKeyAndAnUnusableStoredValueAndUsesTheDefault) {
  ArenaDouble arena;
  test::OscReceiver osc;
  storeSettings("glyde=1\nrange=40\nauto-resync=maybe\nosc=desk, " + osc.target() + "\n");
  auto program = run({"--listen", "--host", arena.host()});
  ASSERT_TRUE(program->waitForLine([](const std::string&) { return true; }, 10s)) << program->errText();
  const std::string header = program->lines().front();
  EXPECT_NE(header.find(" auto-resync=off "), std::string::npos) << header;
  EXPECT_NE(header.find(" range=96.0 "), std::string::npos) << header;
  EXPECT_NE(header.find(" osc=" + osc.target() + " "), std::string::npos) << header;
  test::waitUntil([&] { return program->errText().find("OSC target") != std::string::npos; }, 2);
  const std::string file = settingsFile().string();
  EXPECT_EQ(program->errText(), "ostinel: the settings file " + file +
                                    " has an unknown key \"glyde\"; it is not used\n"
                                    "ostinel: the settings file " +
                                    file +
                                    " has range=40, not auto or a number from 60.0 to 150.0; the default 96.0 is used\n"
                                    "ostinel: the settings file " +
                                    file +
                                    " has auto-resync=maybe, not true or false; the default false is used\n"
                                    "OSC target skipped, not HOST:PORT: \"desk\"\n");
  program->signal(SIGINT);
  EXPECT_EQ(program->waitExit(5s), 0);
}

TEST_F(ListenLive, CannotStartWithoutTheInputOrArenaAndSaysWhy) {
  storeSettings("host=127.0.0.1:9\n");
  const std::string closed = test::closedHost();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--listen", "--device", "Monitor of Nothing", "--host", closed},
       "ostinel: no input is named or numbered \"Monitor of Nothing\". The inputs are:\n"
       "0  Monitor of OstinelSink  [default]  [monitor]\n"},
      {{"--listen", "--host", closed},
       "Can't reach Arena at " + closed + ". In Arena: Preferences > Webserver, enable it (port 8080).\n"},
  };
  for (const Case& c : cases) {
    auto program = run(c.args);
    EXPECT_EQ(program->waitExit(10s), 1) << c.message;
    EXPECT_EQ(program->errText(), c.message);
    EXPECT_TRUE(program->lines().empty());
  }
}

// Nothing plays into the sink: no signal within 10 s (stderr, the log's note, OSC's state), then
// signal back once music plays.
TEST_F(ListenLive, SilenceIsNoSignalUntilMusicComes) {
  ArenaDouble arena;
  test::OscReceiver osc;
  auto program = run({"--listen", "--host", arena.host(), "--osc", osc.target()});
  ASSERT_TRUE(program->waitForLine([](const std::string&) { return true; }, 10s)) << program->errText();
  const auto told = [&](const std::string& line) { return program->errText().find(line + "\n") != std::string::npos; };
  ASSERT_TRUE(test::waitUntil([&] { return told("no signal"); }, 10)) << program->errText();
  const std::optional<std::size_t> at =
      program->waitForLine([](const std::string& l) { return l.ends_with("  no signal"); }, 2s);
  ASSERT_TRUE(at);
  const std::optional<LogLine> noSignal = parseLogLine(program->lines()[*at]);
  ASSERT_TRUE(noSignal);
  EXPECT_GE(noSignal->sec, 4.9);  // five seconds of the run's own clock, not fewer
  EXPECT_EQ(noSignal->state, "HOLD");
  EXPECT_TRUE(test::waitUntil(
      [&] {
        const auto states = osc.at("/ostinel/state");
        return !states.empty() && states.back().s == "NO SIGNAL";
      },
      3));
  ASSERT_FALSE(osc.at("/ostinel/level").empty());
  EXPECT_EQ(osc.at("/ostinel/level").back().f, -120.0f);

  auto groove = std::make_shared<std::vector<float>>(test::groove(8, 124, 48000));
  SinkPlayer player(2, 48000, [groove](std::size_t i, float* out) { out[0] = out[1] = (*groove)[i % groove->size()]; });
  ASSERT_TRUE(player.ok());
  EXPECT_TRUE(test::waitUntil([&] { return told("signal back"); }, 5)) << program->errText();
  EXPECT_TRUE(test::waitUntil([&] { return osc.at("/ostinel/level").back().f > -30; }, 3));
  program->signal(SIGINT);
  EXPECT_EQ(program->waitExit(5s), 0);
  const std::string err = program->errText();
  EXPECT_EQ(err, "no signal\nsignal back\n");
}

// A booth out with the music on the right: the plain run says so once; --channel 2 and the mix hear
// it; a channel the input lacks is refused.
TEST_F(ListenLive, TheChannelIsChosenAndASilentFirstChannelIsTold) {
  ArenaDouble arena;
  auto groove = std::make_shared<std::vector<float>>(test::groove(8, 124, 48000));
  SinkPlayer player(2, 48000, [groove](std::size_t i, float* out) {
    out[0] = 0;
    out[1] = (*groove)[i % groove->size()];
  });
  ASSERT_TRUE(player.ok());
  const std::string line = "channel 1 is silent; channel 2 has signal (--channel 2 or --channel mix)\n";
  {
    auto plain = run({"--listen", "--host", arena.host()});
    ASSERT_TRUE(plain->waitForLine([](const std::string&) { return true; }, 10s)) << plain->errText();
    EXPECT_NE(plain->lines().front().find(" channel=1 "), std::string::npos) << plain->lines().front();
    EXPECT_TRUE(test::waitUntil([&] { return plain->errText().find(line) != std::string::npos; }, 6))
        << plain->errText();
    plain->signal(SIGINT);
    EXPECT_EQ(plain->waitExit(5s), 0);
    const std::string err = plain->errText();
    EXPECT_EQ(err.find(line), err.rfind(line));  // once
  }
  for (const std::string channel : {"2", "mix"}) {
    test::OscReceiver osc;
    auto chosen = run({"--listen", "--host", arena.host(), "--channel", channel, "--osc", osc.target()});
    ASSERT_TRUE(chosen->waitForLine([](const std::string&) { return true; }, 10s)) << chosen->errText();
    EXPECT_NE(chosen->lines().front().find(" channel=" + channel + " "), std::string::npos);
    EXPECT_TRUE(test::waitUntil(
        [&] {
          const auto levels = osc.at("/ostinel/level");
          return !levels.empty() && levels.back().f > -30;
        },
        5));
    std::this_thread::sleep_for(3s);  // past the silent-channel watch
    chosen->signal(SIGINT);
    EXPECT_EQ(chosen->waitExit(5s), 0);
    EXPECT_EQ(chosen->errText(), "") << channel;
  }
  auto named = run({"--listen", "--host", arena.host(), "--device", "0", "--channel", "3"});
  EXPECT_EQ(named->waitExit(10s), 2);
  EXPECT_EQ(named->errText(), "ostinel: the input \"Monitor of OstinelSink\" has 2 channels: there is no channel 3.\n");
  auto byDefault = run({"--listen", "--host", arena.host(), "--channel", "3"});
  EXPECT_EQ(byDefault->waitExit(10s), 1);
  EXPECT_EQ(byDefault->errText(), "That input has 2 channels: there is no channel 3.\n");
}

TEST_F(ListenLive, ListsTheInputsAndSaysSoWhenThereIsNoSoundServer) {
  auto listing = run({"--list-devices"});
  EXPECT_EQ(listing->waitExit(10s), 0);
  EXPECT_EQ(listing->lines(), std::vector<std::string>{"0  Monitor of OstinelSink  [default]  [monitor]"});

  pulse.kill();
  auto none = run({"--list-devices"});
  EXPECT_EQ(none->waitExit(10s), 1);
  EXPECT_TRUE(none->lines().empty());
  EXPECT_NE(none->errText().find("no sound server"), std::string::npos) << none->errText();
}

// With Link on and no Arena host: a peer that joins is told on stderr and takes the tempo the
// program follows; at stop the program leaves the session.
TEST_F(ListenLive, WithLinkAndNoArenaAPeerFollowsTheMusic) {
  if (!test::privateNetworkSkipReason().empty()) GTEST_SKIP() << test::privateNetworkSkipReason();
  ASSERT_TRUE(onlyLoopbackNetwork());
  const auto groove = std::make_shared<std::vector<float>>(test::groove(30, 124, 48000));
  SinkPlayer player(2, 48000, [groove](std::size_t i, float* out) { out[0] = out[1] = (*groove)[i % groove->size()]; });
  ASSERT_TRUE(player.ok());
  storeSettings("link=false\n");

  auto program = run({"--listen", "--link", "--host", "", "--confirm", "4", "--glide", "2"});
  ASSERT_TRUE(program->waitForLine([](const std::string&) { return true; }, 10s)) << program->errText();
  EXPECT_EQ(program->lines().front(),
            "input=\"Monitor of OstinelSink\" index=0 rate=48000 channels=2 channel=1 arena=\"\" link=on osc=off "
            "link-offset=0.0 "
            "osc-offset=0.0 auto-resync=off midi=off midi-offset=0.0 range=96.0 jump=off bar=auto osc-in=off web=off");
  ASSERT_TRUE(test::waitUntil([&] { return program->errTextBesideStatus() == "Link: no peers\n"; }, 3))
      << program->errText();

  LinkPeer peer(100);
  peer.enable(true);
  ASSERT_TRUE(test::waitUntil([&] { return program->errTextBesideStatus() == "Link: no peers\nLink: 1 peer\n"; }, 3))
      << program->errText();
  EXPECT_NE(program->errText().find("/ostinel/status Link: 1 peer\n"), std::string::npos) << program->errText();
  EXPECT_NEAR(peer.tempo(), 128, 0.01);  // the program's start tempo, not the peer's
  ASSERT_TRUE(test::waitUntil([&] { return std::abs(peer.tempo() - 124) < 0.3; }, 40)) << peer.tempo();
  EXPECT_TRUE(program->waitForLine(
      [](const std::string& l) {
        const auto log = parseLogLine(l);
        return log && std::abs(log->bpm - 124) < 0.3;
      },
      5s));

  program->signal(SIGTERM);
  EXPECT_EQ(program->waitExit(5s), 0);
  EXPECT_TRUE(test::waitUntil([&] { return peer.peers() == 0; }, 3));
  // No Arena in this run: the note names where the tempo stays.
  const auto stop = parseLogLine(program->lines().back());
  ASSERT_TRUE(stop.has_value()) << program->lines().back();
  // The tempo the session holds: the last commit, within Link's commit step of the follower's.
  const std::string prefix = "Stopped. Link peers left at ";
  ASSERT_EQ(stop->note.rfind(prefix, 0), 0u) << stop->note;
  EXPECT_NEAR(std::stod(stop->note.substr(prefix.size())), stop->bpm, tempoWriteStepBpm + 0.001) << stop->note;
}

// A loopback port that was free a moment ago.
std::uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Without Arena and without Link: OSC alone carries the followed tempo and the beat, from the
// default start tempo; at stop the note names no output left holding it.
TEST_F(ListenLive, WithOscAloneTheTempoAndTheBeatGoOut) {
  const auto groove = std::make_shared<std::vector<float>>(test::groove(30, 124, 48000));
  SinkPlayer player(2, 48000, [groove](std::size_t i, float* out) { out[0] = out[1] = (*groove)[i % groove->size()]; });
  ASSERT_TRUE(player.ok());
  test::OscReceiver osc;
  auto program = run({"--listen", "--host", "", "--osc", osc.target(), "--confirm", "4", "--glide", "2"});
  ASSERT_TRUE(program->waitForLine([](const std::string&) { return true; }, 10s)) << program->errText();
  EXPECT_NE(program->lines().front().find(" arena=\"\" link=off osc=" + osc.target() + " "), std::string::npos)
      << program->lines().front();
  ASSERT_TRUE(osc.waitFor("/ostinel/bpm", 1));
  EXPECT_FLOAT_EQ(osc.at("/ostinel/bpm")[0].f, 128.0f);
  ASSERT_TRUE(osc.waitFor("/ostinel/beat", 4, 40)) << program->errText();
  EXPECT_NEAR(osc.at("/ostinel/bpm").back().f, 124, 0.5);
  program->signal(SIGINT);
  EXPECT_EQ(program->waitExit(5s), 0);
  const auto stop = parseLogLine(program->lines().back());
  ASSERT_TRUE(stop.has_value()) << program->lines().back();
  EXPECT_EQ(stop->note.rfind("Stopped at ", 0), 0u) << stop->note;
}

// Settings that send the tempo nowhere are a usage error, told before anything opens; the page
// alone is an output.
TEST_F(ListenLive, RefusesToRunWithNoOutputAtAll) {
  storeSettings("host=\n");
  auto none = run({"--listen"});
  EXPECT_EQ(none->waitExit(10s), 2);
  EXPECT_EQ(none->errText(),
            "ostinel: --listen has nothing to send the tempo to: give Arena's --host, or --link, --osc, --midi or "
            "--web\n");
  EXPECT_TRUE(none->lines().empty());

  auto page = run({"--listen", "--web", "127.0.0.1:" + std::to_string(freePort())});
  ASSERT_TRUE(page->waitForLine([](const std::string&) { return true; }, 10s)) << page->errText();
  page->signal(SIGINT);
  EXPECT_EQ(page->waitExit(5s), 0);
}

// Sends "/ostinel/bpm" with each of `bpms`, at once, to OSC in on loopback `port`.
void sendTempos(std::uint16_t port, const std::vector<float>& bpms) {
  const lo_address to = lo_address_new("127.0.0.1", std::to_string(port).c_str());
  for (const float bpm : bpms) lo_send(to, "/ostinel/bpm", "f", bpm);
  lo_address_free(to);
}

// The "Tempo set" notices in `err`, in the order told.
std::vector<std::string> temposSet(const std::string& err) {
  std::vector<std::string> told;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("Tempo set: ")) told.push_back(line);
  return told;
}

// Nobody reads standard output (a paused terminal, a stuck log collector): commands still reach
// the outputs, and a stop signal still ends the run.
TEST_F(ListenLive, AStandardOutputNobodyReadsHoldsNeitherCommandsNorTheStop) {
  ArenaDouble::Options options;
  options.tempo = 120;
  ArenaDouble arena(options);
  const std::uint16_t port = freePort();
  auto program =
      run({"--listen", "--host", arena.host(), "--osc-in", "127.0.0.1:" + std::to_string(port)}, Stdout::stuck);
  // Commands count only while the run listens, so send until one is taken.
  EXPECT_TRUE(test::waitUntil(
      [&] {
        sendTempos(port, {100});
        return arena.tempo() == 100;
      },
      10))
      << program->errText();
  program->signal(SIGTERM);
  EXPECT_EQ(program->waitExit(5s), 0) << program->errText();
}

// `ostinel --listen | head -1`: once the reader has gone, the next line ends the run as a full disk
// does, with the outputs stopped (Link's peer sees it leave) and status 1.
TEST_F(ListenLive, AReaderThatGoesAwayEndsTheRunCleanlyWithOneLine) {
  if (!test::privateNetworkSkipReason().empty()) GTEST_SKIP() << test::privateNetworkSkipReason();
  ASSERT_TRUE(onlyLoopbackNetwork());
  ArenaDouble::Options options;
  options.tempo = 120;
  ArenaDouble arena(options);
  auto program = run({"--listen", "--host", arena.host(), "--link"});
  ASSERT_TRUE(program->waitForLine([](const std::string&) { return true; }, 10s)) << program->errText();
  LinkPeer peer(100);
  peer.enable(true);
  ASSERT_TRUE(test::waitUntil([&] { return peer.peers() == 1; }, 5));
  program->closeOut();
  EXPECT_EQ(program->waitExit(10s), 1);
  EXPECT_TRUE(test::waitUntil([&] { return peer.peers() == 0; }, 3));
  // Besides the session's peers, the one line.
  std::istringstream err(program->errTextBesideStatus());
  std::vector<std::string> told;
  for (std::string line; std::getline(err, line);)
    if (!line.starts_with("Link: ")) told.push_back(line);
  EXPECT_EQ(told, std::vector<std::string>{"ostinel: can't write the log to standard output"}) << program->errText();
}

// A burst of commands, each one notice: every notice reaches the log once, in order.
TEST_F(ListenLive, ABurstOfNoticesReachesTheLogWholeAndInOrder) {
  ArenaDouble::Options options;
  options.tempo = 120;
  ArenaDouble arena(options);
  const std::uint16_t port = freePort();
  auto program = run({"--listen", "--host", arena.host(), "--osc-in", "127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(program->waitForLine([](const std::string&) { return true; }, 10s)) << program->errText();
  // Within the bound of a burst OSC in takes at once.
  std::vector<float> bpms;
  for (int i = 0; i < 40; ++i) bpms.push_back(static_cast<float>(100 + i));
  // A packet OSC in drops, taken before the burst behind it: told at the stop, not lost with the
  // run that ends within its minute.
  const lo_address to = lo_address_new("127.0.0.1", std::to_string(port).c_str());
  lo_send(to, "/ostinel/nonsense", "");
  lo_address_free(to);
  sendTempos(port, bpms);
  EXPECT_TRUE(test::waitUntil([&] { return arena.tempo() == 139; }, 5));
  test::waitUntil([&] { return temposSet(program->errText()).size() >= bpms.size(); }, 5);
  program->signal(SIGTERM);
  ASSERT_EQ(program->waitExit(5s), 0);
  EXPECT_NE(program->errText().find("OSC in dropped 1 packet in the last minute: 1 unknown address\n"),
            std::string::npos)
      << program->errText();
  std::vector<std::string> expected;
  for (const float bpm : bpms)
    expected.push_back("Tempo set: " + std::to_string(static_cast<int>(bpm)) + ".00 BPM (OSC 127.0.0.1:");
  const std::vector<std::string> told = temposSet(program->errText());
  ASSERT_EQ(told.size(), expected.size()) << program->errText();
  for (std::size_t i = 0; i < told.size(); ++i) EXPECT_TRUE(told[i].starts_with(expected[i])) << told[i];
}

// --qr: the page's address with its token, as a phone reads it from the terminal; without the page
// there is no address to show.
TEST_F(ListenLive, QrPrintsThePagesAddressForAPhoneAndNeedsThePage) {
  ArenaDouble arena;
  const std::uint16_t port = freePort();
  ASSERT_NE(port, 0);
  auto program = run({"--listen", "--host", arena.host(), "--web", std::to_string(port), "--qr"});
  ASSERT_TRUE(program->waitForLine([](const std::string&) { return true; }, 10s)) << program->errText();
  const std::string err = program->errText();
  const std::string said = "Remote page: ";
  const std::size_t at = err.find(said);
  ASSERT_NE(at, std::string::npos) << err;
  const std::size_t urlEnd = err.find('\n', at);
  const std::string url = err.substr(at + said.size(), urlEnd - at - said.size());
  EXPECT_NE(url.find(":" + std::to_string(port) + "/?token="), std::string::npos) << url;
  // The code's lines follow at once: every line up to the first that is no half blocks.
  std::string code;
  for (std::size_t from = urlEnd + 1, end; (end = err.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = err.substr(from, end - from + 1);
    if (!test::modulesFromHalfBlocks(line)) break;
    code += line;
  }
  const std::optional<test::QrModules> modules = test::modulesFromHalfBlocks(code);
  ASSERT_TRUE(modules && modules->size() > 20) << err;
  EXPECT_EQ(test::decodeQr(*modules, config.path().string()), url) << code;
  program->signal(SIGINT);
  EXPECT_EQ(program->waitExit(5s), 0);

  auto off = run({"--listen", "--host", arena.host(), "--qr"});
  EXPECT_EQ(off->waitExit(10s), 2);
  EXPECT_EQ(off->errText(), "ostinel: --qr shows the remote page's address, and the page is off (see --web)\n");
  EXPECT_TRUE(off->lines().empty());
}

// The remote page in a real browser (Chromium, driven from Node) on a live run: it shows the run's
// tempo and lock and moves its beat marks; its ×2 reaches Arena as the doubled tempo, its Resync as
// a press, and the log names the page as their source. A phone-size picture is kept in the build.
TEST_F(ListenLive, TheRemotePageInABrowserShowsTheRunAndItsButtonsReachArena) {
  const auto groove = std::make_shared<std::vector<float>>(test::groove(30, 128, 48000));
  SinkPlayer player(2, 48000, [groove](std::size_t i, float* out) { out[0] = out[1] = (*groove)[i % groove->size()]; });
  ASSERT_TRUE(player.ok());
  ArenaDouble::Options options;
  options.tempo = 120;
  ArenaDouble arena(options);
  ASSERT_TRUE(arena.ok());
  const std::uint16_t port = freePort();
  ASSERT_NE(port, 0);
  auto program = run({"--listen", "--device", "Monitor of OstinelSink", "--host", arena.host(), "--confirm", "4",
                      "--glide", "2", "--web", "127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(program->waitForLine([](const std::string&) { return true; }, 10s)) << program->errText();
  const std::string header = program->lines().front();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=";
  const std::size_t at = header.find(" web=\"" + url);
  ASSERT_NE(at, std::string::npos) << header;
  ASSERT_TRUE(header.ends_with("\"")) << header;
  const std::string pageUrl = header.substr(at + 6, header.size() - at - 7);
  EXPECT_NE(program->errText().find("Remote page: " + pageUrl + "\n"), std::string::npos) << program->errText();
  // The token is kept in the settings file, which only its owner can read.
  std::filesystem::path settings = config.path() / "ostinel" / "ostinel.conf";
  EXPECT_NE(slurp(settings).find("web-token=" + pageUrl.substr(url.size())), std::string::npos);
  EXPECT_EQ(std::filesystem::status(settings).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const std::filesystem::path shot = std::filesystem::path(OSTINEL_ARTIFACTS) / "remote-page-live.png";
  std::filesystem::remove(shot);
  Program browser({OSTINEL_LIVE_PAGE_SCRIPT, "--url", pageUrl, "--chromium", OSTINEL_CHROMIUM, "--near", "128",
                   "--shot", shot.string()},
                  env, Stdout::pipe, OSTINEL_NODE);
  ASSERT_TRUE(browser.started()) << OSTINEL_NODE << " can't be run: scripts/install-deps.sh --test installs Node";
  const std::optional<int> status = browser.waitExit(90s);
  std::string said;
  for (const std::string& line : browser.lines()) said += line + "\n";
  ASSERT_EQ(status, 0) << said << browser.errText() << "\nprogram: " << program->errText();
  EXPECT_TRUE(std::filesystem::exists(shot));
  // ×2 wrote the doubled tempo to Arena; Resync pressed Arena's button (on the 1 a bar later).
  EXPECT_TRUE(test::waitUntil(
      [&] {
        const std::vector<double> puts = arena.puts();
        return std::any_of(puts.begin(), puts.end(), [](double bpm) { return std::abs(bpm - 256) < 2; });
      },
      5))
      << said;
  EXPECT_TRUE(test::waitUntil([&] { return arena.presses() >= 1; }, 8)) << said << program->errText();
  EXPECT_NE(program->errText().find("(web page 127.0.0.1)"), std::string::npos) << program->errText();
  program->signal(SIGTERM);
  EXPECT_EQ(program->waitExit(5s), 0);
}

}  // namespace
}  // namespace ostinel

int main(int argc, char** argv) {
  ostinel::test::enterPrivateNetwork(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
