/*
 * Brings up a private sound session step by step: session bus, pipewire, then wireplumber and
 * pipewire-pulse, and last the null sink. The environment is pointed at the temporary folder
 * before the first spawn, because each child inherits it. A step that fails stores its reason in
 * problem_ and ends the constructor without throwing, so callers must check ok() before using the
 * session.
 */
#include "tests/support/private_pipewire.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/child_process.h"

namespace ostinel::test {

namespace {

// Polls `ready` every 20 ms for up to `seconds`.
template <typename F>
bool within(double seconds, F ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look after the deadline, for a condition that came true during the final sleep.
  return ready();
}

}  // namespace

PrivatePipeWire::PrivatePipeWire() {
  if (dir_.path().empty()) {
    problem_ = "no temporary directory";
    return;
  }
  const std::string dir = dir_.path().string();
  // Writes a client.conf holding just a newline, for PULSE_CLIENTCONFIG to name, so the PulseAudio
  // client library reads this one and not the user's.
  std::ofstream(dir_.path() / "client.conf").put('\n');
  const std::string bus = "unix:path=" + dir + "/bus";
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("PIPEWIRE_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  ::setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str(), 1);
  ::unsetenv("DISPLAY");
  childEnv_ = {"HOME=" + dir};

  if (!start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus}, "dbus-daemon")) return;
  // A started process is not yet a listening one, so the socket's appearance is awaited before
  // starting the programs that connect to it.
  if (!within(5, [&] { return std::filesystem::exists(dir_.path() / "bus"); })) {
    problem_ = "the session bus did not come up within 5 s";
    return;
  }
  if (!start({"pipewire"}, "pipewire")) return;
  if (!within(5, [&] { return std::filesystem::exists(dir_.path() / "pipewire-0"); })) {
    problem_ = "pipewire did not come up within 5 s";
    return;
  }
  if (!start({"wireplumber"}, "wireplumber") || !start({"pipewire-pulse"}, "pipewire-pulse")) return;
  // Asks for a full reply, because module loading below needs a server that already answers
  // requests.
  if (!within(10, [&] { return runOk({"pactl", "info"}, childEnv_); })) {
    problem_ = "pipewire-pulse did not answer within 10 s";
    return;
  }
  if (!runOk({"pactl", "load-module", "module-null-sink", "sink_name=ci", "rate=48000", "channels=2",
              "sink_properties=device.description=OstinelSink"},
             childEnv_)) {
    problem_ = "the null sink could not be made";
  }
}

bool PrivatePipeWire::start(const std::vector<std::string>& argv, const std::string& what) {
  const pid_t pid = spawn(argv, childEnv_);
  if (pid < 0) {
    problem_ = what + " could not be started";
    return false;
  }
  // Recorded at once, so the destructor also ends the children of a session whose later steps
  // failed.
  children_.push_back(pid);
  return true;
}

PrivatePipeWire::~PrivatePipeWire() {
  // The reverse order ends pipewire-pulse and wireplumber before the pipewire they connect to, and
  // the bus last. Each child is reaped before the next is signalled.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    ::kill(*it, SIGTERM);
    ::waitpid(*it, nullptr, 0);
  }
}

}  // namespace ostinel::test
