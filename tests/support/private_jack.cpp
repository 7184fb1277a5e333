/*
 * Runs a JACK server as a child process and records the MIDI that reaches a client on it. The
 * server's name goes into the environment before any client opens, which steers libjack to it. The
 * receiver's process callback fills preallocated arrays and then raises an atomic count; readers
 * load the count first and look only at entries below it, so neither side locks. Frame times are
 * turned into steady_clock seconds with an offset measured once, when the receiver is built.
 */
#include "tests/support/private_jack.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/child_process.h"

namespace ostinel::test {

namespace {

double steadySec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void silent(const char*) {}

}  // namespace

PrivateJack::PrivateJack() {
  static int made = 0;
  // The process id keeps parallel test processes apart, the counter keeps servers within one
  // process apart: process 4321 gets "ostinel-test-4321-0", then "ostinel-test-4321-1".
  name_ = "ostinel-test-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
  ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  jack_set_error_function(silent);
  jack_set_info_function(silent);
  start();
}

PrivateJack::~PrivateJack() { kill(); }

void PrivateJack::kill() {
  if (pid_ > 0) {
    // One SIGTERM, then wait: a server killed again during its clean-up keeps its place in JACK's registry.
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGCONT);  // a paused server could not end
    waitExit(pid_);
  }
  // Forgetting the pid makes a second call do nothing, so the destructor may follow an explicit
  // kill().
  pid_ = -1;
  ok_ = false;
}

void PrivateJack::pause() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void PrivateJack::resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

bool PrivateJack::start() {
  // Ends a server still running first, since the new one takes the same name.
  kill();
  pid_ = spawn({"jackd", "-n", name_, "--no-realtime", "-d", "dummy", "-r", std::to_string(static_cast<int>(rateHz)),
                "-p", std::to_string(periodFrames)});
  if (pid_ <= 0) return false;
  // Waited for from a child: a failed open in this process would race the output's own attempts
  // (libjack tears its process-wide state down after a failed open).
  ok_ = runOk({"jack_wait", "-s", name_, "-w", "-t", "10"});
  return ok_;
}

std::vector<std::string> PrivateJack::ports(const std::string& pattern) const {
  std::vector<std::string> names;
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status);
  if (!probe) return names;
  if (const char** found = jack_get_ports(probe, pattern.c_str(), nullptr, 0)) {
    // The array ends with a null pointer; the names are copied before JACK's memory is freed.
    for (const char** p = found; *p; ++p) names.emplace_back(*p);
    jack_free(found);
  }
  jack_client_close(probe);
  return names;
}

// Sized here so the callback never allocates. 200000 periods of 1024 frames at 48 kHz last about
// 71 minutes; beyond that, new entries are dropped.
MidiReceiver::MidiReceiver() : slots_(200000), periods_(200000) {
  jack_status_t status{};
  client_ = jack_client_open("receiver", static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
  if (!client_) return;
  port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  // The server's clock against steady_clock, read together.
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const double before = steadySec();
    const jack_time_t jack = jack_get_time();
    const double after = steadySec();
    // The narrowest of five brackets wins, as its midpoint is off by at most half its width.
    // Readings of 10.000000 and 10.000004 s around a JACK time of 2000000 us give an offset of
    // 8.000002 s.
    if (after - before < best) {
      best = after - before;
      steadyMinusJackSec_ = (before + after) / 2 - static_cast<double>(jack) * 1e-6;
    }
  }
  // Callbacks have to be set before jack_activate, after which the process callback may run at
  // once.
  jack_set_process_callback(client_, &MidiReceiver::process, this);
  jack_set_xrun_callback(
      client_,
      [](void* arg) {
        ++static_cast<MidiReceiver*>(arg)->xruns_;
        return 0;
      },
      this);
  if (!port_ || jack_activate(client_) != 0) {
    jack_client_close(client_);
    // A null client makes ok() false and keeps the destructor from closing it twice.
    client_ = nullptr;
  }
}

MidiReceiver::~MidiReceiver() {
  if (client_) jack_client_close(client_);
}

int MidiReceiver::process(std::uint32_t nframes, void* arg) {
  auto* r = static_cast<MidiReceiver*>(arg);
  jack_nframes_t frames = 0;
  jack_time_t usecs = 0;
  jack_time_t next = 0;
  float periodUsecs = 0;
  // Read before any other work, so it lies close to when the cycle really ran.
  const jack_time_t ran = jack_get_time();
  if (jack_get_cycle_times(r->client_, &frames, &usecs, &next, &periodUsecs) != 0) return 0;
  const std::size_t p = r->periodCount_.load(std::memory_order_relaxed);
  if (p < r->periods_.size()) {
    r->periods_[p] = {frames, usecs, (static_cast<double>(next) - static_cast<double>(usecs)) / nframes, ran};
    // Release after the entry is filled: a reader that acquires the new count also sees the whole
    // entry.
    r->periodCount_.store(p + 1, std::memory_order_release);
  }
  void* buffer = jack_port_get_buffer(r->port_, nframes);
  const std::uint32_t events = jack_midi_get_event_count(buffer);
  for (std::uint32_t i = 0; i < events; ++i) {
    jack_midi_event_t event{};
    if (jack_midi_event_get(&event, buffer, i) != 0) continue;
    const std::size_t n = r->count_.load(std::memory_order_relaxed);
    if (n >= r->slots_.size()) break;
    Slot& slot = r->slots_[n];
    // `event.time` counts from the start of the period: 100 in a period that begins at 96000 is
    // frame 96100.
    slot.frame = static_cast<std::int64_t>(frames) + event.time;
    // A slot holds three bytes; longer messages are cut to their first three.
    slot.size = static_cast<std::uint8_t>(std::min<std::size_t>(event.size, 3));
    std::copy(event.buffer, event.buffer + slot.size, slot.bytes);
    r->count_.store(n + 1, std::memory_order_release);
  }
  return 0;
}

std::vector<MidiReceiver::Message> MidiReceiver::messages() const {
  std::vector<Message> out;
  const std::size_t n = count_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i)
    out.push_back({slots_[i].frame, std::vector<std::uint8_t>(slots_[i].bytes, slots_[i].bytes + slots_[i].size)});
  return out;
}

std::optional<double> MidiReceiver::steadySecOf(double frame) const {
  const std::size_t n = periodCount_.load(std::memory_order_acquire);
  if (n == 0) return std::nullopt;
  // The last period that began at or before the frame (the first when none did).
  auto end = periods_.begin() + static_cast<std::ptrdiff_t>(n);
  auto it = std::upper_bound(periods_.begin(), end, frame,
                             [](double f, const Period& p) { return f < static_cast<double>(p.frame); });
  if (it != periods_.begin()) --it;
  // Frame 96256 in a period that began at 96000 and 2000000 us, at 20.833 us a frame, falls at
  // about 2005333 us.
  const double usecs = static_cast<double>(it->usecs) + (frame - static_cast<double>(it->frame)) * it->usecsPerFrame;
  return usecs * 1e-6 + steadyMinusJackSec_;
}

std::optional<double> MidiReceiver::cycleSteadySecOf(std::int64_t frame) const {
  const std::size_t n = periodCount_.load(std::memory_order_acquire);
  std::optional<double> best;
  for (std::size_t i = 0; i < n; ++i) {
    const Period& p = periods_[i];
    if (p.frame < frame || p.frame > frame + static_cast<std::int64_t>(PrivateJack::rateHz / 2)) continue;
    const double sec =
        static_cast<double>(p.ranUsecs) * 1e-6 - static_cast<double>(p.frame - frame) / PrivateJack::rateHz;
    // A cycle can run late but not early, so the smallest estimate is the closest. For frame
    // 48000, a cycle at 49024 that ran at 2.0220 s gives 2.00067 s, and one at 50048 that ran at
    // 2.0430 s gives 2.00033 s, which wins.
    if (!best || sec < *best) best = sec;
  }
  if (best) *best += steadyMinusJackSec_;
  return best;
}

std::int64_t MidiReceiver::lastPeriodFrame() const {
  const std::size_t n = periodCount_.load(std::memory_order_acquire);
  return n == 0 ? 0 : periods_[n - 1].frame;
}

std::int64_t MidiReceiver::nowFrame() const { return client_ ? jack_frame_time(client_) : 0; }

}  // namespace ostinel::test
