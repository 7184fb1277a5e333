#include "engine/arena_output.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <utility>

#include "engine/mailbox.h"

namespace ostinel {

namespace {

// What the tick leaves for the worker: the newest tempo, and whether a look is wanted.
struct Work {
  std::optional<double> bpm;
  bool look = false;
};

}  // namespace

struct ArenaOutput::Shared {
  Mailbox<Work> mailbox;
  std::mutex handMutex;
  std::optional<HandChange> found;  // a hand change the worker found, not yet taken by the tick
  bool awaiting = false;        // from finding it until the tick has taken it: no writes

  bool writesHeld() {
    std::lock_guard lock(handMutex);
    return awaiting;
  }
};

namespace {

// The worker: one look (Arena's tempo against `sent`) when asked, then a put of the newest tempo.
void serve(const std::shared_ptr<ArenaOutput::Shared>& shared, const std::shared_ptr<Arena>& arena,
           const std::shared_ptr<const Clock>& clock, bool reached) {
  while (std::optional<Work> work = shared->mailbox.take()) {
    if (work->look) {
      const std::optional<double> a = arena->tempo();
      if (!reached && a) {
        // Arena has come up since the start: its tempo is its own, not the user's; ours goes to it.
        reached = true;
        arena->sent.reset();
      } else if (a && isArenaTempo(*a) && arena->sent &&
                 std::abs(*a - *arena->sent) > ArenaOutput::handChangeBpm + 1e-9) {
        // A reading outside Arena's range is no reading. The tolerance keeps a change of exactly
        // 0.3 BPM (128 -> 128.3 is 0.30000000000001 in binary) on the "not taken" side.
        arena->sent = *a;
        std::lock_guard lock(shared->handMutex);
        shared->found = HandChange{*a, clock->nowSec()};
        shared->awaiting = true;
      }
    }
    // Until the tick has taken the user's tempo, its offers still carry the old one: not written.
    if (work->bpm && !shared->writesHeld()) arena->put(*work->bpm);
  }
}

}  // namespace

ArenaOutput::ArenaOutput(std::shared_ptr<Arena> arena, std::optional<double> startBpm,
                         std::shared_ptr<const Clock> clock)
    : arena_(std::move(arena)),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()),
      health_(std::make_shared<ExchangeHealth>()),
      shared_(std::make_shared<Shared>()) {
  arena_->sent = startBpm;
  arena_->watchExchanges([health = health_](const ArenaExchange& e) {
    if (e.phase == ArenaExchange::Phase::started) {
      health->started(e.startedSec);
    } else {
      health->finished(e.startedSec, e.phase == ArenaExchange::Phase::answered);
    }
  });
  worker_.spawn([shared = shared_, arena = arena_, clock = clock_, reached = startBpm.has_value()] {
    serve(shared, arena, clock, reached);
  });
}

ArenaOutput::~ArenaOutput() {
  shared_->mailbox.close();
  // A worker waiting for work ends at once; one in an exchange is left to finish it alone.
  worker_.finish(std::chrono::milliseconds(50));
}

void ArenaOutput::offer(double bpm, FollowState) {
  if (shared_->writesHeld()) return;
  shared_->mailbox.update([bpm](Work& w) { w.bpm = bpm; });
}

std::optional<HandChange> ArenaOutput::takeHandChange() {
  std::optional<HandChange> found;
  {
    std::lock_guard lock(shared_->handMutex);
    found = std::exchange(shared_->found, std::nullopt);
  }
  if (found) {
    // Offers left from before the takeover carry the old tempo: drop them before writes resume.
    shared_->mailbox.edit([](Work& w) { w.bpm.reset(); });
    std::lock_guard lock(shared_->handMutex);
    shared_->awaiting = false;
  }
  return found;
}

void ArenaOutput::lookForHandChange() {
  shared_->mailbox.update([](Work& w) { w.look = true; });
}

OutputHealth ArenaOutput::health() const { return health_->at(clock_->nowSec()); }

void ArenaOutput::resync(double) { arena_->trigger("resync"); }

void ArenaOutput::stop() { shared_->mailbox.close(); }

}  // namespace ostinel
