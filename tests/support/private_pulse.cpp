/*
 * Runs a throwaway PulseAudio daemon and feeds its null sink from a thread. The constructor points
 * the process environment at a temporary folder before it calls launch(), so that clients naming
 * no server, SinkPlayer among them, find this daemon's socket. launch() ends with either ready_
 * set or a reason in problem_, and restart() goes through it again in the same folder.
 */
#include "tests/support/private_pulse.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "tests/support/child_process.h"

namespace ostinel::test {

PrivatePulse::PrivatePulse(int channels) : channels_(channels) {
  if (dir_.path().empty()) {
    problem_ = "no temporary directory";
    return;
  }
  const std::string dir = dir_.path().string();
  // Gives PULSE_CLIENTCONFIG a file holding one blank line, so libpulse takes no settings from the
  // user's own client configuration.
  std::ofstream(dir_.path() / "client.conf").put('\n');
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str(), 1);
  ::unsetenv("DISPLAY");
  launch(false);
}

bool PrivatePulse::restart() {
  kill();
  if (dir_.path().empty()) return false;
  launch(true);
  return ready_;
}

void PrivatePulse::launch(bool sinkFirst) {
  ready_ = false;
  const std::string dir = dir_.path().string();
  std::vector<std::string> argv{"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no"};
  // Another sink first: every index after it moves, as after a real server's restart.
  if (sinkFirst) argv.push_back("--load=module-null-sink sink_name=first rate=44100");
  argv.push_back("--load=module-null-sink sink_name=ci rate=48000 channels=" + std::to_string(channels_) +
                 " sink_properties=device.description=OstinelSink");
  argv.push_back("--load=module-native-protocol-unix auth-anonymous=1");
  pid_ = spawn(argv, {"HOME=" + dir});
  if (pid_ < 0) {
    problem_ = "pulseaudio could not be started";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Each round runs "pactl info", whose exit status 0 means the daemon answered, then checks
  // whether the daemon has died, so a failed start is reported without using up the 10 s.
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t probe = spawn({"pactl", "info"});
    if (probe >= 0 && waitExit(probe) == 0) {
      ready_ = true;
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has reaped the child and its number may be reused: -1 keeps kill() and the
      // destructor from signalling another process.
      pid_ = -1;
      problem_ = "pulseaudio exited at start";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // pid_ stays set, since the daemon may still be running; restart() or the destructor ends it.
  problem_ = "pulseaudio did not answer within 10 s";
}

void PrivatePulse::kill() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

PrivatePulse::~PrivatePulse() {
  // This body runs before the members go: the daemon has exited when dir_ deletes its folder, and
  // env_, declared ahead of dir_, restores the variables after that.
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

SinkPlayer::SinkPlayer(int channels, double rateHz, FrameFn frame) {
  thread_ = std::thread([this, channels, rateHz, frame = std::move(frame)] {
    pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(rateHz), static_cast<uint8_t>(channels)};
    // A short buffer: the sink then renders in small blocks and the monitor follows closely.
    const auto chunkFrames = static_cast<std::size_t>(rateHz / 100);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // Counted in bytes: at 48 kHz with 2 channels a chunk is 480 frames, so four chunks are 480 *
    // 4 * 4 * 2 = 15360 bytes, or 40 ms.
    attr.tlength = static_cast<uint32_t>(chunkFrames * 4 * sizeof(float) * static_cast<std::size_t>(channels));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "ostinel-test", PA_STREAM_PLAYBACK, "ci", "test signal", &sampleSpec, nullptr,
                                 &attr, &error);
    if (s == nullptr) {
      opened_ = true;
      return;
    }
    // Set before opened_: the constructor returns once it sees opened_, and ok() must be settled
    // by then.
    ok_ = true;
    opened_ = true;
    std::vector<float> buf(chunkFrames * static_cast<std::size_t>(channels));
    std::size_t index = 0;
    while (!stop_.load()) {
      // index runs on across chunks, so the signal has no seam between writes.
      for (std::size_t f = 0; f < chunkFrames; ++f) frame(index++, &buf[f * static_cast<std::size_t>(channels)]);
      if (pa_simple_write(s, buf.data(), buf.size() * sizeof(float), &error) < 0) break;
    }
    pa_simple_free(s);
  });
  while (!opened_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SinkPlayer::~SinkPlayer() {
  // Seen only between chunks, so join() may wait for a write in progress.
  stop_ = true;
  thread_.join();
}

}  // namespace ostinel::test
