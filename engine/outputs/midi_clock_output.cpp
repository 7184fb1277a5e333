#include "engine/outputs/midi_clock_output.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "common/seq_lock.h"
#include "engine/outputs/midi_clock_schedule.h"
#include "engine/outputs/output_statuses.h"

namespace ostinel {

namespace {

// Most messages one period carries: 500 BPM is 200 clocks a second, a period of 8192 frames at 44.1 kHz 0.19 s.
constexpr std::size_t maxEventsPerPeriod = 256;

enum class ServerLink : int { connecting, connected, noServer };

}  // namespace

struct MidiClockOutput::Shared {
  Shared(std::vector<std::string> p, std::shared_ptr<const Clock> c, double offsetSec)
      : ports(std::move(p)), clock(std::move(c)), schedule(offsetSec) {}

  const std::vector<std::string> ports;
  const std::shared_ptr<const Clock> clock;

  // Handed to the process thread.
  SeqLock<MidiClockPlan> plan;
  SeqLock<MidiResync> resync;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> portsTried{false};     // the client's port was connected where it could be: plan from then on
  std::atomic<double> jackToEngineSec{0};  // engine's clock minus the server's, s
  std::atomic<double> latencyFrames{0};
  // Told by the process thread.
  std::atomic<bool> stopWritten{false};
  std::atomic<std::uint64_t> cycles{0};  // process cycles run: a server that stops running them is gone
  std::atomic<double> worstProcessSec{0};
  // Told by JACK's other threads, and the output, to the worker.
  std::atomic<bool> quit{false};
  std::atomic<bool> shutdown{false};
  std::atomic<bool> portsChanged{false};
  std::mutex wakeMutex;
  std::condition_variable wakeUp;
  // Status.
  std::atomic<ServerLink> link{ServerLink::connecting};
  mutable std::mutex missingMutex;
  std::vector<std::string> missing;      // the ports given that the server does not have
  std::vector<std::string> connectedTo;  // the ports given that the clock port reaches now

  // The worker's.
  // Read by JACK's threads too: the notification thread runs before the port is made.
  std::atomic<jack_client_t*> client{nullptr};
  std::atomic<jack_port_t*> port{nullptr};

  // The process thread's (set up by the worker while no client runs).
  MidiClockSchedule schedule;
  MidiClockPlan lastPlan;
  MidiResync lastResync;
  std::int64_t frames = 0;
  jack_nframes_t lastFrameTime = 0;
  bool haveFrames = false;
  double rateHz = 48000;
  std::array<MidiClockEvent, maxEventsPerPeriod> events{};

  void wake() {
    { std::lock_guard lock(wakeMutex); }
    wakeUp.notify_all();
  }
};

namespace {

using Shared = MidiClockOutput::Shared;

// Real-time: plans the period and writes its messages at their frames.
int process(jack_nframes_t nframes, void* arg) {
  auto* s = static_cast<Shared*>(arg);
  const auto began = std::chrono::steady_clock::now();
  s->cycles.fetch_add(1, std::memory_order_relaxed);
  // The cycle's time from the server's clock as it runs, not from its estimate of the cycle's times
  // (jack_get_cycle_times): after the server stood still, that lags by the stall, then races ahead for
  // seconds. The frame counter stays fair: it stops with the server and goes on without catching up.
  const double nowSec =
      static_cast<double>(jack_get_time()) * 1e-6 + s->jackToEngineSec.load(std::memory_order_relaxed);
  jack_client_t* client = s->client.load(std::memory_order_relaxed);
  void* buffer = jack_port_get_buffer(s->port.load(std::memory_order_relaxed), nframes);
  jack_midi_clear_buffer(buffer);
  // Until its port is connected what it writes reaches no one: a Stop that places the clock again included.
  if (nframes == 0 || !s->portsTried.load(std::memory_order_acquire)) return 0;
  const jack_nframes_t frameTime = jack_last_frame_time(client);
  // The server's frame counter wraps after 2^32 frames; the schedule's does not.
  if (!s->haveFrames)
    s->frames = frameTime;
  else
    s->frames += static_cast<jack_nframes_t>(frameTime - s->lastFrameTime);
  s->lastFrameTime = frameTime;
  s->haveFrames = true;

  s->plan.tryLoad(s->lastPlan);  // a read that meets a write keeps the last plan
  s->resync.tryLoad(s->lastResync);
  if (s->stopRequested.load(std::memory_order_acquire)) s->lastPlan.stopped = true;

  MidiPeriod period;
  period.firstFrame = s->frames;
  period.frames = nframes;
  period.firstSec = nowSec;
  period.rateHz = s->rateHz;
  period.latencyFrames = s->latencyFrames.load(std::memory_order_relaxed);
  const std::size_t count = s->schedule.plan(period, s->lastPlan, s->lastResync, s->events);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t bytes[3] = {};
    const std::size_t size = midiBytes(s->events[i].message, bytes);
    jack_midi_event_write(buffer, s->events[i].frame, bytes, size);
  }
  if (s->lastPlan.stopped && s->schedule.stopSent()) s->stopWritten.store(true, std::memory_order_release);

  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (took > s->worstProcessSec.load(std::memory_order_relaxed))
    s->worstProcessSec.store(took, std::memory_order_relaxed);
  return 0;
}

// JACK's notification thread: the server has gone.
void onShutdown(jack_status_t, const char*, void* arg) {
  auto* s = static_cast<Shared*>(arg);
  s->shutdown = true;
  s->wake();
}

// JACK's notification thread: a port came or went; the worker connects what it can.
void onPortRegistration(jack_port_id_t, int, void* arg) {
  auto* s = static_cast<Shared*>(arg);
  s->portsChanged = true;
  s->wake();
}

// JACK's notification thread: the port's playback latency may have changed.
void onLatency(jack_latency_callback_mode_t mode, void* arg) {
  auto* s = static_cast<Shared*>(arg);
  jack_port_t* port = s->port.load();
  if (mode != JackPlaybackLatency || !port) return;
  jack_latency_range_t range{};
  jack_port_get_latency_range(port, JackPlaybackLatency, &range);
  s->latencyFrames.store(range.max, std::memory_order_relaxed);
}

void silent(const char*) {}

// The engine's clock minus the server's (this jackd reads CLOCK_MONOTONIC_RAW, the engine
// CLOCK_MONOTONIC: they drift apart), from the closest of a few readings taken together.
void measureClocks(Shared& s) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const double before = s.clock->nowSec();
    const jack_time_t jack = jack_get_time();
    const double after = s.clock->nowSec();
    if (after - before < best) {
      best = after - before;
      s.jackToEngineSec.store((before + after) / 2 - static_cast<double>(jack) * 1e-6, std::memory_order_relaxed);
    }
  }
}

void closeClient(Shared& s) {
  if (!s.client) return;
  jack_client_close(s.client);
  s.client = nullptr;
  s.port = nullptr;
}

void lost(Shared& s) { s.link = ServerLink::noServer; }

// Connects the clock port to each port given; says once which are missing.
void connectPorts(Shared& s) {
  std::vector<std::string> missing;
  std::vector<std::string> connected;
  const char* own = jack_port_name(s.port);
  for (const std::string& name : s.ports) {
    jack_port_t* far = jack_port_by_name(s.client, name.c_str());
    if (!far) {
      missing.push_back(name);
      continue;
    }
    if (!jack_port_connected_to(s.port, name.c_str())) jack_connect(s.client, own, name.c_str());
    if (jack_port_connected_to(s.port, name.c_str())) connected.push_back(name);
  }
  std::lock_guard lock(s.missingMutex);
  s.missing = std::move(missing);
  s.connectedTo = std::move(connected);
}

// Opens the client on the server, if one runs; false when none answers.
bool openClient(Shared& s) {
  jack_status_t status{};
  jack_client_t* client = jack_client_open(MidiClockOutput::clientName, JackNoStartServer, &status);
  if (!client) return false;
  s.client = client;
  s.port = jack_port_register(client, MidiClockOutput::portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!s.port) {
    closeClient(s);
    return false;
  }
  s.shutdown = false;
  s.stopWritten = false;
  s.portsTried = false;
  s.schedule.reset();
  s.haveFrames = false;
  s.rateHz = jack_get_sample_rate(client);
  measureClocks(s);
  jack_set_process_callback(client, process, &s);
  jack_on_info_shutdown(client, onShutdown, &s);
  jack_set_port_registration_callback(client, onPortRegistration, &s);
  jack_set_latency_callback(client, onLatency, &s);
  if (jack_activate(client) != 0) {
    closeClient(s);
    return false;
  }
  connectPorts(s);
  s.portsTried = true;
  jack_latency_range_t range{};
  jack_port_get_latency_range(s.port, JackPlaybackLatency, &range);
  s.latencyFrames = range.max;
  s.link = ServerLink::connected;
  return true;
}

void runWorker(const std::shared_ptr<Shared>& s) {
  static std::once_flag quiet;
  // The library would print every failed attempt to reach a server.
  std::call_once(quiet, [] {
    jack_set_error_function(silent);
    jack_set_info_function(silent);
  });
  auto waitFor = [&](std::chrono::milliseconds wait) {
    std::unique_lock lock(s->wakeMutex);
    s->wakeUp.wait_for(lock, wait, [&] { return s->quit || s->stopRequested || s->shutdown || s->portsChanged; });
  };
  std::uint64_t cyclesSeen = 0;
  auto cyclesSince = std::chrono::steady_clock::now();
  for (;;) {
    // A stop is seen before the quit that follows it at once, so the far end still gets its Stop.
    if (s->stopRequested && s->client && !s->shutdown) {
      const auto deadline = std::chrono::steady_clock::now() + MidiClockOutput::stopWait;
      while (!s->stopWritten && !s->shutdown && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      break;
    }
    if (s->quit || s->stopRequested) break;
    if (!s->client) {
      if (!openClient(*s)) {
        lost(*s);
        waitFor(MidiClockOutput::retryEvery);
        continue;
      }
      cyclesSeen = s->cycles.load();
      cyclesSince = std::chrono::steady_clock::now();
    }
    if (s->shutdown) {
      closeClient(*s);
      lost(*s);
      waitFor(MidiClockOutput::retryEvery);
      continue;
    }
    // A killed server is not always told by libjack; one that runs no cycle for a while is gone too.
    const auto now = std::chrono::steady_clock::now();
    if (const std::uint64_t cycles = s->cycles.load(); cycles != cyclesSeen) {
      cyclesSeen = cycles;
      cyclesSince = now;
    } else if (now - cyclesSince >= MidiClockOutput::silentServerLimit) {
      // Told at once. The close waits for a server that stands still (SIGSTOP, a stalled driver) to go
      // on; then it is reached again at once, with no wait, and the clock placed again on it.
      lost(*s);
      closeClient(*s);
      cyclesSince = now;
      continue;
    }
    if (s->portsChanged.exchange(false)) connectPorts(*s);
    measureClocks(*s);
    waitFor(std::chrono::milliseconds(1000));
  }
  closeClient(*s);
}

}  // namespace

MidiClockOutput::MidiClockOutput(std::vector<std::string> ports, std::shared_ptr<const Clock> clock, double offsetMs)
    : shared_(std::make_shared<Shared>(std::move(ports), clock ? std::move(clock) : std::make_shared<SteadyClock>(),
                                       offsetMs / 1000)) {
  worker_.spawn([s = shared_] { runWorker(s); });
}

MidiClockOutput::~MidiClockOutput() {
  shared_->quit = true;
  shared_->wake();
}

void MidiClockOutput::offer(const Offer& offer) {
  const HeardGrid& grid = offer.beat;
  shared_->plan.store(MidiClockPlan{.bpm = offer.bpm,
                                    .onBeat = offer.onBeat(),
                                    .lastBeatSec = grid.lastBeatSec,
                                    .periodSec = grid.periodSec,
                                    .placeInBar = grid.placeInBar,
                                    .stopped = false});
}

OutputStatus MidiClockOutput::status() const {
  if (const std::optional<std::string> failure = worker_.failure())
    return failedStatus(OutputKind::midi, outputName, *failure);
  MidiReach reach;
  reach.given = shared_->ports.size();
  const ServerLink link = shared_->link.load();
  reach.connecting = link == ServerLink::connecting;
  reach.server = link == ServerLink::connected;
  if (reach.server) {
    std::lock_guard lock(shared_->missingMutex);
    reach.missing = shared_->missing;
    reach.connected = shared_->connectedTo;
  }
  return midiStatus(outputName, reach);
}

void MidiClockOutput::resync(const ResyncPoint& at) {
  shared_->resync.store(MidiResync{.number = ++resyncs_,
                                   .hasOne = at.oneSec.has_value(),
                                   .oneSec = at.oneSec.value_or(HeardSec{}),
                                   .periodSec = at.periodSec});
}

void MidiClockOutput::stop() {
  shared_->stopRequested = true;
  shared_->wake();
}

bool MidiClockOutput::connected() const { return shared_->link.load() == ServerLink::connected; }

double MidiClockOutput::worstProcessSec() const { return shared_->worstProcessSec.load(); }

}  // namespace ostinel
