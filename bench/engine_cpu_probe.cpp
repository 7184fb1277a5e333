// Whole-process CPU of the engine while listening. Run by bench/engine_cpu.sh, which provides a
// private PulseAudio daemon playing a groove into a null sink and an arena_double process.
//   engine_cpu_probe HOST SECONDS [DEVICE_NAME]

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/engine.h"
#include "engine/input_device.h"

namespace {

// Work may be posted from any thread but runs on the thread that calls runUntil, in posting order.
class QueueMainThread final : public ostinel::MainThread {
 public:
  void post(std::function<void()> fn) override {
    {
      // The inner scope releases the mutex before the notify, so the woken thread does not block
      // on it at once.
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }
  // Runs posted work until `deadline` or until `done()` holds.
  void runUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
    // `done` is checked only after a wake-up has emptied the queue or the deadline has passed, so
    // a condition must change through posted work to end the wait early.
    for (;;) {
      std::unique_lock lock(mutex_);
      cv_.wait_until(lock, deadline, [this] { return !queue_.empty(); });
      while (!queue_.empty()) {
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked while the work runs, so that it can post again without deadlocking and other
        // threads are not held up.
        lock.unlock();
        fn();
        lock.lock();
      }
      lock.unlock();
      if (done() || std::chrono::steady_clock::now() >= deadline) return;
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

// User plus system time of all the process's threads, so the engine's own threads are counted
// whichever thread asks.
double cpuSec() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: engine_cpu_probe HOST SECONDS [DEVICE_NAME]\n");
    return 2;
  }
  const std::string host = argv[1];
  const double seconds = std::atof(argv[2]);
  std::optional<ostinel::InputDevice> device;
  if (argc > 3) {
    for (const auto& d : ostinel::inputDevices()) {
      // Without a break, the last of several inputs with the same name is taken.
      if (d.name == argv[3]) device = d;
    }
    if (!device) {
      std::fprintf(stderr, "engine_cpu_probe: no input named %s\n", argv[3]);
      return 1;
    }
  }

  auto mainThread = std::make_shared<QueueMainThread>();
  ostinel::Engine engine(mainThread);
  engine.start(device, host, 0.5, 8, false);
  // Waits at most ten seconds, ending early on success or on a reported error; the check below
  // tells the two apart.
  mainThread->runUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10),
                       [&] { return engine.published().running || engine.published().error; });
  if (!engine.published().running) {
    std::fprintf(stderr, "engine_cpu_probe: %s\n", engine.published().error.value_or("did not start").c_str());
    return 1;
  }
  // Both readings start once the engine is running, which keeps the cost of starting out of the
  // figure.
  const auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = cpuSec();
  // The predicate never holds, so this lasts the full time while still running what the engine
  // posts.
  mainThread->runUntil(wall0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds)),
                       [] { return false; });
  const double cpu = cpuSec() - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  // 0.6 s of CPU over 30 s prints as 2%; several busy threads together can pass 100%.
  std::printf("listening %.1f s: process CPU %.2f s = %.2f%% of one core (bpm %.2f, state %s, note \"%s\")\n", wall,
              cpu, 100.0 * cpu / wall, engine.published().bpm,
              std::string(ostinel::rawValue(engine.published().state)).c_str(), engine.published().note.c_str());
  engine.stop();
  return 0;
}
