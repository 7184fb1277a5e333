#include "engine/outputs/arena_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>

#include "common/mailbox.h"
#include "common/tempo_rules.h"
#include "engine/outputs/output_statuses.h"

namespace ostinel {

namespace {

// What the tick leaves for the worker: the newest tempo with the number of takeovers the tick had
// applied when it offered it, and whether a look is wanted.
struct Work {
  std::optional<double> bpm;
  std::uint64_t takeovers = 0;
  bool look = false;
};

// A hand change the worker found, numbered in the order found.
struct Found {
  HandChange change;
  std::uint64_t number = 0;
};

}  // namespace

struct ArenaOutput::Shared {
  Mailbox<Work> mailbox;
  std::atomic<double> writtenBpm{0};  // the last tempo written; 0 = none yet
  std::mutex handMutex;
  std::optional<Found> found;  // the newest hand change found, not yet taken by the tick
};

namespace {

// The tempos Arena may hold from this program's own writes, BPM: the one it was last seen or known
// to hold, widened by each write whose answer never came (it may have landed, late, or not at all).
class OwnTempos {
 public:
  void set(double bpm) { lo_ = hi_ = bpm; }
  void widen(double bpm) {
    lo_ = std::min(lo_, bpm);
    hi_ = std::max(hi_, bpm);
  }
  double distance(double bpm) const { return std::max({lo_ - bpm, bpm - hi_, 0.0}); }

 private:
  double lo_ = 0;
  double hi_ = 0;
};

// The worker: a look (Arena's tempo against the tempos it may hold from us) when asked and before
// every write, then a write of the newest tempo when the write rule says so. The look before each
// write matters while gliding: a write every tenth of a second would otherwise overwrite a tempo set
// by hand since the last one, and the next look would find only our own tempo. `sentBpm` is set
// before each write whatever its outcome, so a failed write is not repeated for the same value.
void serve(const std::shared_ptr<ArenaOutput::Shared>& shared, const std::shared_ptr<Arena>& arena,
           const std::shared_ptr<const Clock>& clock, std::optional<double> sentBpm) {
  bool reached = sentBpm.has_value();
  std::optional<OwnTempos> ours;
  if (sentBpm) ours.emplace().set(*sentBpm);
  std::optional<double> lastWriteSec;
  std::uint64_t foundCount = 0;  // hand changes found so far
  // True when Arena holds a tempo set by hand, which is then kept for the tick.
  const auto look = [&] {
    const std::optional<double> a = arena->tempo();
    if (!a) return false;
    if (!reached) {
      // Arena has come up since the start: its tempo is its own, not the user's; ours goes to it.
      reached = true;
      sentBpm.reset();
      ours.reset();
      return false;
    }
    // A reading outside Arena's range is no reading.
    if (!isUsableTempo(*a) || !ours || !sentBpm) return false;
    // The tolerance keeps a change of exactly 0.3 BPM (128 -> 128.3 is 0.30000000000001 in
    // binary) on the "not taken" side.
    if (ours->distance(*a) > ArenaOutput::handChangeBpm + 1e-9) {
      sentBpm = *a;
      ours->set(*a);
      std::lock_guard lock(shared->handMutex);
      shared->found = Found{HandChange{*a, clock->nowSec()}, ++foundCount};
      return true;
    }
    // Arena holds what it was seen to hold, or the last write yet to land.
    ours->set(*a);
    ours->widen(*sentBpm);
    return false;
  };
  while (std::optional<Work> work = shared->mailbox.take()) {
    // A tempo offered before the tick took over every hand change found carries the old tempo:
    // writing it would undo the user's change.
    std::optional<double> v;
    if (work->bpm && work->takeovers == foundCount) v = sendableTempo(*work->bpm);
    const bool due = v && tempoWriteDue(*v, sentBpm, lastWriteSec, clock->nowSec());
    if ((work->look || due) && look()) continue;
    if (!v || !tempoWriteDue(*v, sentBpm, lastWriteSec, clock->nowSec())) continue;
    sentBpm = *v;
    lastWriteSec = clock->nowSec();
    shared->writtenBpm.store(*v);
    const bool answered = arena->writeTempo(*v);
    // A write Arena answered is Arena come up holding ours (its reading may have failed just
    // before): what it reports next is measured against that, so that a hand change is one.
    if (answered && !reached) {
      reached = true;
      ours.reset();
    }
    if (!ours) {
      ours.emplace().set(*v);
    } else if (answered) {
      ours->set(*v);
    } else {
      ours->widen(*v);
    }
  }
}

}  // namespace

ArenaOutput::ArenaOutput(std::shared_ptr<Arena> arena, std::optional<double> startBpm,
                         std::shared_ptr<const Clock> clock)
    : arena_(std::move(arena)),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()),
      startBpm_(startBpm),
      health_(std::make_shared<ExchangeHealth>()),
      roundTrips_(std::make_shared<RoundTrips>()),
      shared_(std::make_shared<Shared>()) {
  arena_->watchExchanges([health = health_, trips = roundTrips_, clock = clock_](const ArenaExchange& e) {
    if (e.phase == ArenaExchange::Phase::started) {
      health->started(e.startedSec);
    } else {
      const bool answered = e.phase == ArenaExchange::Phase::answered;
      health->finished(e.startedSec, answered);
      if (answered) trips->add(clock->nowSec() - e.startedSec);
    }
  });
  worker_.spawn(
      [shared = shared_, arena = arena_, clock = clock_, startBpm] { serve(shared, arena, clock, startBpm); });
}

ArenaOutput::~ArenaOutput() {
  shared_->mailbox.close();
  // A worker waiting for work ends at once; one in an exchange is left to finish it alone.
  worker_.finish(std::chrono::milliseconds(50));
}

void ArenaOutput::offer(const Offer& offer) {
  shared_->mailbox.update([bpm = offer.bpm, n = takeovers_](Work& w) {
    w.bpm = bpm;
    w.takeovers = n;
  });
}

std::optional<HandChange> ArenaOutput::takeHandChange() {
  std::optional<Found> found;
  {
    std::lock_guard lock(shared_->handMutex);
    found = std::exchange(shared_->found, std::nullopt);
  }
  if (!found) return std::nullopt;
  takeovers_ = found->number;
  return found->change;
}

void ArenaOutput::lookForHandChange() {
  shared_->mailbox.update([](Work& w) { w.look = true; });
}

std::optional<double> ArenaOutput::leftAtBpm() const {
  const double bpm = shared_->writtenBpm.load();
  if (bpm > 0) return bpm;
  return startBpm_;
}

OutputStatus ArenaOutput::status() const {
  if (const std::optional<std::string> failure = worker_.failure())
    return failedStatus(OutputKind::arena, outputName, *failure);
  return arenaStatus(outputName, health_->at(clock_->nowSec()), arenaTimeoutSec);
}

void ArenaOutput::resync(const ResyncPoint& at) {
  if (!at.oneSec || !std::isfinite(secondsOf(*at.oneSec)) || !(at.periodSec > 0)) {
    arena_->trigger("resync");
    return;
  }
  const double barSec = beatsPerBar * at.periodSec;
  const double aheadSec = oneWaySec();
  double reachSec = secondsOf(*at.oneSec) + barSec;
  // A press served late (the resync thread was busy) aims at the next 1 still ahead.
  const double behindSec = clock_->nowSec() - (reachSec - aheadSec);
  if (behindSec > 0) reachSec += std::ceil(behindSec / barSec) * barSec;
  arena_->trigger("resync", reachSec - aheadSec);
}

double ArenaOutput::oneWaySec() const { return roundTrips_->oneWaySec(); }

void ArenaOutput::stop() { shared_->mailbox.close(); }

}  // namespace ostinel
