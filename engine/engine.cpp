#include "engine/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "arena/arena.h"
#include "common/number_text.h"
#include "engine/worker_threads.h"
#include "tracking/follower.h"
#include "tracking/tracker.h"

namespace ostinel {

namespace {

constexpr const char* listeningNote = "listening";
// Resync presses beyond this many waiting ones are dropped.
constexpr std::size_t maxPendingResyncs = 4;

std::string unreachableMessage(const std::string& host) {
  return "Can't reach Arena at " + host + ". In Arena: Preferences > Webserver, enable it (port 8080).";
}
constexpr const char* noAudioMessage = "That input has no audio.";
std::string captureFailedMessage(const std::string& detail) { return "Audio input failed: " + detail; }

std::string stoppedNote(double bpm) { return "Stopped. Arena left at " + formatFixed(bpm, 2) + " BPM"; }

/// Samples of channel 0 and their peak since the last tick; the engine's one lock guards both.
struct Incoming {
  std::mutex lock;
  std::vector<float> samples;
  float peak = 0;
};

/// Tells a run's tick thread to end; wakes it from its sleep at once.
class StopSignal {
 public:
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    cv_.notify_all();
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  /// Sleeps until `deadline` or a stop; true when stopped.
  bool sleepUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return cv_.wait_until(lock, deadline, [this] { return stopped_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopped_ = false;
};

/// Resync requests, served one at a time by a single background thread.
struct ResyncQueue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::shared_ptr<Arena>> pending;
  bool closing = false;
};

/// A start that has the Arena tempo and a running capture, waiting for the main thread.
struct PendingRun {
  std::shared_ptr<Arena> arena;
  double t0 = 0;
  std::unique_ptr<AudioCapture> capture;
  std::shared_ptr<Incoming> incoming;
  CaptureFormat format;
  double glide = 0;
  double confirm = 0;
};

/// What the "tempo" thread owns for one run.
struct TickState {
  std::unique_ptr<Tracker> tracker;
  std::shared_ptr<Arena> arena;
  std::shared_ptr<Incoming> incoming;
  std::shared_ptr<StopSignal> stop;
  std::shared_ptr<const Clock> clock;
  double startSec = 0;
  double lastPublish = 0;
  std::vector<float> chunk;
};

}  // namespace

/// The engine's state on the main thread, plus what its workers need to find it again.
struct Engine::Core {
  std::shared_ptr<MainThread> mainThread;
  AudioCaptureFactory captureFactory;
  std::shared_ptr<const Clock> clock;

  PublishedState published;
  std::function<void()> observer;

  std::uint64_t nextId = 1;
  std::uint64_t pendingStart = 0;  // id of the start still waiting for its worker; 0 = none
  std::uint64_t currentRun = 0;    // id of the run whose publications count; 0 = none

  // The running run: its capture and the signal that ends its tick thread.
  std::unique_ptr<AudioCapture> capture;
  std::shared_ptr<StopSignal> tickStop;
  std::shared_ptr<Arena> arenaRef;  // the current or last run's client

  std::shared_ptr<ResyncQueue> resyncQueue;
  WorkerThreads workers;  // last member: its threads are settled before the rest goes

  template <typename T>
  void publish(T PublishedState::*field, T value) {
    published.*field = std::move(value);
    if (observer) observer();
  }

  // Ends the running run, if any: its tick stops after the current tick, its capture stops now.
  void retireRun() {
    if (tickStop) tickStop->stop();
    tickStop.reset();
    capture.reset();
    currentRun = 0;
  }
};

namespace {

void runTicks(TickState st, std::shared_ptr<MainThread> mainThread, std::weak_ptr<Engine::Core> weakCore,
              std::uint64_t runId);

// The tick's publication, run on the main thread; dropped when its run is no longer the current one.
void publishTick(const std::weak_ptr<Engine::Core>& weakCore, std::uint64_t runId, double bpm, FollowState state,
                 const std::string& note, float pk) {
  auto core = weakCore.lock();
  if (!core || core->currentRun != runId) return;
  core->publish(&PublishedState::bpm, bpm);
  core->publish(&PublishedState::state, state);
  core->publish(&PublishedState::note, note);
  core->publish(&PublishedState::level, std::max(static_cast<double>(pk), Engine::levelDecay * core->published.level));
}

// Main thread: the second half of start, with Arena's tempo and a running capture in hand.
void begin(const std::shared_ptr<Engine::Core>& core, std::uint64_t id, PendingRun& pending) {
  if (auto failure = pending.capture->failure()) {
    core->publish(&PublishedState::error, std::optional<std::string>(captureFailedMessage(*failure)));
    return;
  }
  auto tracker = Tracker::create(pending.format.rateHz, Follower(pending.t0, Engine::loBpm, pending.glide, pending.confirm));
  if (!tracker) {
    core->publish(&PublishedState::error, std::optional<std::string>(captureFailedMessage("no analysis for this rate")));
    return;
  }
  // A start while running replaces the old run; that one must not keep capturing or writing.
  core->retireRun();
  core->capture = std::move(pending.capture);
  core->tickStop = std::make_shared<StopSignal>();
  core->currentRun = id;
  pending.arena->sent = pending.t0;

  TickState st;
  st.tracker = std::move(tracker);
  st.arena = pending.arena;
  st.incoming = pending.incoming;
  st.stop = core->tickStop;
  st.clock = core->clock;
  st.startSec = core->clock->nowSec();

  core->publish(&PublishedState::bpm, pending.t0);
  core->publish(&PublishedState::running, true);
  core->publish(&PublishedState::state, FollowState::hold);
  core->publish(&PublishedState::note, std::string(listeningNote));

  std::weak_ptr<Engine::Core> weakCore = core;
  auto mainThread = core->mainThread;
  auto shared = std::make_shared<TickState>(std::move(st));
  core->workers.spawn([shared, mainThread, weakCore, id] { runTicks(std::move(*shared), mainThread, weakCore, id); });
  core->arenaRef = pending.arena;
}

// Start worker: reads Arena's tempo and opens the input off the main thread, then hands over.
void startWorker(std::weak_ptr<Engine::Core> weakCore, std::shared_ptr<MainThread> mainThread,
                 AudioCaptureFactory factory, std::shared_ptr<const Clock> clock, std::uint64_t id,
                 std::optional<InputDevice> device, std::string host, double glide, double confirm) {
  auto fail = [&](std::string message) {
    mainThread->post([weakCore, id, message = std::move(message)] {
      auto core = weakCore.lock();
      if (!core || core->pendingStart != id) return;
      core->pendingStart = 0;
      core->publish(&PublishedState::error, std::optional<std::string>(message));
    });
  };

  auto arena = std::make_shared<Arena>(host, clock);
  const std::optional<double> t0 = arena->tempo();
  if (!t0) return fail(unreachableMessage(host));

  auto incoming = std::make_shared<Incoming>();
  std::unique_ptr<AudioCapture> capture = factory ? factory() : nullptr;
  if (!capture) return fail(captureFailedMessage("no audio capture"));
  AudioCapture::Sink sink = [incoming](std::span<const float> block) {
    float m = 0;
    for (float x : block) m = std::max(m, std::fabs(x));
    std::lock_guard lock(incoming->lock);
    incoming->samples.insert(incoming->samples.end(), block.begin(), block.end());
    incoming->peak = std::max(incoming->peak, m);
  };
  AudioCapture::FailureHandler onFailure = [weakCore, mainThread, id](const std::string& message) {
    mainThread->post([weakCore, id, message] {
      auto core = weakCore.lock();
      if (!core || core->currentRun != id) return;
      core->publish(&PublishedState::error, std::optional<std::string>(captureFailedMessage(message)));
    });
  };
  const CaptureStart started = capture->start(device, std::move(sink), std::move(onFailure));
  if (started.status == CaptureStart::Status::noAudio) return fail(noAudioMessage);
  if (started.status != CaptureStart::Status::ok) return fail(captureFailedMessage(started.detail));
  if (!(started.format.rateHz > 0) || started.format.channels == 0) return fail(noAudioMessage);

  auto pending = std::make_shared<PendingRun>();
  pending->arena = std::move(arena);
  pending->t0 = *t0;
  pending->capture = std::move(capture);
  pending->incoming = std::move(incoming);
  pending->format = started.format;
  pending->glide = glide;
  pending->confirm = confirm;
  mainThread->post([weakCore, id, pending] {
    auto core = weakCore.lock();
    if (!core || core->pendingStart != id) return;  // stopped or destroyed meanwhile: the capture ends here
    core->pendingStart = 0;
    begin(core, id, *pending);
  });
}

// One tick of a run (on the "tempo" thread).
void tick(TickState& st, MainThread& mainThread, const std::weak_ptr<Engine::Core>& weakCore, std::uint64_t runId) {
  float pk = 0;
  st.chunk.clear();
  {
    std::lock_guard lock(st.incoming->lock);
    st.chunk.swap(st.incoming->samples);
    pk = st.incoming->peak;
    st.incoming->peak = 0;
  }
  st.tracker->detect(st.chunk);
  const double now = st.clock->nowSec() - st.startSec;

  Arena& arena = *st.arena;
  st.tracker->advance(now, [&arena](Follower& follower, double) {
    // Hand-change check: a tempo set in Arena by hand is taken over. The tolerance keeps a change of
    // exactly 0.3 BPM (e.g. 128 -> 128.3, which is 0.30000000000001 in binary) on the "not taken" side.
    const std::optional<double> a = arena.tempo();
    if (a && arena.sent && std::abs(*a - *arena.sent) > Engine::handChangeBpm + 1e-9) {
      follower.current = *a;
      follower.target = *a;
      follower.history.clear();
      arena.sent = *a;
    }
  });
  // A run stopped during a long network call writes nothing more.
  if (st.stop->stopped()) return;
  const Follower& follower = st.tracker->follower();
  arena.put(follower.current);

  if (now - st.lastPublish >= Engine::publishIntervalSec) {
    st.lastPublish = now;
    mainThread.post([weakCore, runId, bpm = follower.current, state = follower.state, note = follower.note, pk] {
      publishTick(weakCore, runId, bpm, state, note, pk);
    });
  }
}

// The "tempo" thread: ticks at absolute 20 ms deadlines; after a long tick the next one comes at once
// and the missed periods are not made up.
void runTicks(TickState st, std::shared_ptr<MainThread> mainThread, std::weak_ptr<Engine::Core> weakCore,
              std::uint64_t runId) {
  using std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(Engine::tickPeriodSec));
  auto deadline = steady_clock::now();
  while (!st.stop->stopped()) {
    tick(st, *mainThread, weakCore, runId);
    deadline = std::max(deadline + period, steady_clock::now());
    if (st.stop->sleepUntil(deadline)) break;
  }
}

void runResyncs(const std::shared_ptr<ResyncQueue>& queue) {
  for (;;) {
    std::shared_ptr<Arena> arena;
    {
      std::unique_lock lock(queue->mutex);
      queue->cv.wait(lock, [&] { return queue->closing || !queue->pending.empty(); });
      if (queue->closing) return;
      arena = std::move(queue->pending.front());
      queue->pending.pop_front();
    }
    arena->trigger("resync");
  }
}

}  // namespace

Engine::Engine(std::shared_ptr<MainThread> mainThread)
    : Engine(std::move(mainThread), makePulseCapture, std::make_shared<SteadyClock>()) {}

Engine::Engine(std::shared_ptr<MainThread> mainThread, AudioCaptureFactory capture, std::shared_ptr<const Clock> clock)
    : core_(std::make_shared<Core>()) {
  core_->mainThread = std::move(mainThread);
  core_->captureFactory = std::move(capture);
  core_->clock = clock ? std::move(clock) : std::make_shared<SteadyClock>();
}

Engine::~Engine() {
  core_->pendingStart = 0;
  core_->retireRun();
  if (core_->resyncQueue) {
    {
      std::lock_guard lock(core_->resyncQueue->mutex);
      core_->resyncQueue->closing = true;
      core_->resyncQueue->pending.clear();
    }
    core_->resyncQueue->cv.notify_all();
  }
  core_->workers.finish(std::chrono::seconds(1));
}

const PublishedState& Engine::published() const { return core_->published; }

void Engine::setObserver(std::function<void()> observer) { core_->observer = std::move(observer); }

bool Engine::isStarting() const { return core_->pendingStart != 0; }

void Engine::setPublishedForDemo(const PublishedState& values) {
  core_->published = values;
  if (core_->observer) core_->observer();
}

void Engine::start(std::optional<InputDevice> device, const std::string& host, double glideBpmPerSec,
                   double confirmSec) {
  if (core_->pendingStart != 0) return;
  core_->workers.reap();
  core_->publish(&PublishedState::error, std::optional<std::string>());
  // Linux has no microphone permission: it counts as granted, and begin's network read runs on a worker.
  const std::uint64_t id = core_->nextId++;
  core_->pendingStart = id;
  std::weak_ptr<Core> weakCore = core_;
  core_->workers.spawn([weakCore, mainThread = core_->mainThread, factory = core_->captureFactory,
                        clock = core_->clock, id, device, host, glideBpmPerSec, confirmSec] {
    startWorker(weakCore, mainThread, factory, clock, id, device, host, glideBpmPerSec, confirmSec);
  });
}

void Engine::stop() {
  core_->pendingStart = 0;
  core_->retireRun();
  core_->workers.reap();
  core_->publish(&PublishedState::running, false);
  core_->publish(&PublishedState::level, 0.0);
  core_->publish(&PublishedState::note, stoppedNote(core_->published.bpm));
}

void Engine::resync() {
  if (!core_->arenaRef) return;
  if (!core_->resyncQueue) {
    auto queue = std::make_shared<ResyncQueue>();
    core_->resyncQueue = queue;
    core_->workers.spawn([queue] { runResyncs(queue); });
  }
  {
    std::lock_guard lock(core_->resyncQueue->mutex);
    if (core_->resyncQueue->pending.size() >= maxPendingResyncs) return;
    core_->resyncQueue->pending.push_back(core_->arenaRef);
  }
  core_->resyncQueue->cv.notify_one();
}

}  // namespace ostinel
