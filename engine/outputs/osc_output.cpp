#include "engine/outputs/osc_output.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/input_channel.h"
#include "common/mailbox.h"
#include "common/osc_targets.h"
#include "engine/outputs/osc_messages.h"
#include "engine/outputs/osc_sender.h"
#include "engine/outputs/output_statuses.h"

namespace ostinel {

namespace {

// What is due to go out, gathered until the sending worker takes it.
struct Work {
  std::optional<double> bpm;
  std::optional<FollowState> state;
  bool noSignal = false;  // with `state`: it goes out as "NO SIGNAL"
  std::optional<double> levelDbfs;
  bool resync = false;
  bool beatChanged = false;         // `beat` replaces the beat the worker waits for
  std::optional<OscBeat> beat;      // none: no beat is due
  std::vector<SectionEvent> turns;  // to go out at once, the newest maxTurns
};

// Turns kept for a worker that has not taken them: more within a tick is never the music.
constexpr std::size_t maxTurns = 8;

// Whether the worker needs to hear of `b` after `a`: a sub-millisecond move of the same beat is
// the heard-time mapping's noise, not worth a wake.
bool sameBeat(const std::optional<OscBeat>& a, const std::optional<OscBeat>& b) {
  if (!a || !b) return !a && !b;
  return a->number == b->number && a->placeInBar == b->placeInBar && a->bar == b->bar &&
         std::abs((a->sendSec - b->sendSec).count()) < 0.0005;
}

// A name that did not resolve is tried again after this long, so that a bad name does not hammer
// the resolver.
constexpr auto resolveRetry = std::chrono::seconds(1);

}  // namespace

struct OscOutput::Shared {
  explicit Shared(std::shared_ptr<const Clock> c) : clock(std::move(c)) {}

  const std::shared_ptr<const Clock> clock;
  Mailbox<Work> mailbox;
  // The 1 the latest resync chose, until the tick takes it; NaN for none.
  std::atomic<double> restartOneSec{std::numeric_limits<double>::quiet_NaN()};
  std::mutex mutex;
  std::condition_variable wake;                     // the resolving worker's, on closing
  bool closing = false;                             // guarded by `mutex`
  std::vector<OscTarget> targets;                   // fixed after construction
  std::vector<std::optional<OscAddress>> resolved;  // by target; guarded by `mutex`
  std::vector<OscReach> reach;                      // by target, as last judged; guarded by `mutex`

  // Sending worker: each message is encoded once and sent to every address known, each from a
  // socket of its own. Between messages it sleeps until the beat it holds is due, or until new work comes.
  void send() {
    std::vector<std::unique_ptr<OscSocket>> sockets(targets.size());
    std::vector<std::string> messages;
    std::optional<OscBeat> beat;   // the beat waited for
    std::uint64_t sentNumber = 0;  // the last beat whose time came
    for (;;) {
      std::optional<Work> work;
      if (beat) {
        const auto dueAt =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(beat->sendSec - heardAt(clock->nowSec()));
        work = mailbox.takeUntil(dueAt);
      } else {
        work = mailbox.take();
      }
      if (!work && mailbox.closed()) return;
      messages.clear();
      // The beat's time has come, whether or not work came with it (the tick may already have
      // handed the next beat); one found late (a slow wake) beyond the bound is dropped.
      if (beat && heardAt(clock->nowSec()) >= beat->sendSec) {
        if (heardAt(clock->nowSec()) - beat->sendSec <= Seconds{OscBeats::lateSec})
          messages.push_back(oscIntsMessage(oscOutAddress(OscOutMessage::beat), beat->placeInBar, beat->bar));
        sentNumber = beat->number;
        beat.reset();
      }
      if (work) {
        if (work->beatChanged) beat = work->beat && work->beat->number > sentNumber ? work->beat : std::nullopt;
        if (work->resync) messages.push_back(oscIntMessage(oscOutAddress(OscOutMessage::resync), 1));
        for (const SectionEvent& e : work->turns)
          messages.push_back(oscIntMessage(oscOutAddress(oscOutMessageOf(e.kind)), static_cast<int>(e.bar)));
        if (work->bpm)
          messages.push_back(oscFloatMessage(oscOutAddress(OscOutMessage::bpm), static_cast<float>(*work->bpm)));
        if (work->state)
          messages.push_back(oscStringMessage(oscOutAddress(OscOutMessage::state),
                                              work->noSignal ? noSignalStateText : rawValue(*work->state)));
        if (work->levelDbfs)
          messages.push_back(
              oscFloatMessage(oscOutAddress(OscOutMessage::level), static_cast<float>(*work->levelDbfs)));
      }
      if (messages.empty()) continue;
      const double nowSec = clock->nowSec();
      {
        // What the hosts answered to the sends before this one.
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < targets.size(); ++i) {
          if (!sockets[i] && resolved[i]) sockets[i] = std::make_unique<OscSocket>(*resolved[i]);
          if (!sockets[i]) continue;
          if (const std::optional<OscReach> judged = sockets[i]->judge(nowSec)) reach[i] = *judged;
        }
      }
      for (const std::string& message : messages)
        for (const auto& socket : sockets)
          if (socket) socket->send(message, nowSec);
    }
  }

  // Resolving worker: every name in turn, the failed ones again a second later, until all are known.
  void resolve() {
    std::vector<bool> done(targets.size());
    {
      std::lock_guard lock(mutex);
      for (std::size_t i = 0; i < targets.size(); ++i) done[i] = resolved[i].has_value();
    }
    for (;;) {
      bool all = true;
      for (std::size_t i = 0; i < targets.size(); ++i) {
        if (done[i]) continue;
        const std::optional<OscAddress> address = resolveOscAddress(targets[i].host, targets[i].port);
        std::lock_guard lock(mutex);
        if (closing) return;
        if (address) {
          resolved[i] = address;
          done[i] = true;
        } else {
          all = false;
        }
      }
      if (all) return;
      std::unique_lock lock(mutex);
      if (wake.wait_for(lock, resolveRetry, [this] { return closing; })) return;
    }
  }
};

OscOutput::OscOutput(const std::vector<std::string>& targets, std::shared_ptr<const Clock> clock, double offsetMs)
    : clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()),
      offsetSec_(offsetMs / 1000),
      beats_(offsetSec_),
      shared_(std::make_shared<Shared>(clock_)) {
  OscTargets parsed = parseOscTargets(targets);
  skipped_ = std::move(parsed.invalid);
  shared_->targets = std::move(parsed.valid);
  shared_->resolved.resize(shared_->targets.size());
  shared_->reach.resize(shared_->targets.size(), OscReach::taken);
  if (shared_->targets.empty()) return;
  // Addresses are known at once; only names wait for the resolving worker.
  bool names = false;
  for (std::size_t i = 0; i < shared_->targets.size(); ++i) {
    shared_->resolved[i] = resolveOscAddress(shared_->targets[i].host, shared_->targets[i].port, true);
    names = names || !shared_->resolved[i];
  }
  workers_.spawn([shared = shared_] { shared->send(); });
  if (names) workers_.spawn([shared = shared_] { shared->resolve(); });
}

OscOutput::~OscOutput() {
  shared_->mailbox.close();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
  }
  shared_->wake.notify_all();
  // The sending worker ends at once; one resolving a name is left to finish alone.
  workers_.finish(std::chrono::milliseconds(50));
}

OutputStatus OscOutput::status() const {
  if (const std::optional<std::string> failure = workers_.failure())
    return failedStatus(OutputKind::osc, outputName, *failure);
  std::vector<OscTargetReach> reach(shared_->targets.size());
  std::lock_guard lock(shared_->mutex);
  for (std::size_t i = 0; i < reach.size(); ++i) {
    const OscTarget& t = shared_->targets[i];
    reach[i] = {t.text, shared_->resolved[i].has_value(), shared_->reach[i] == OscReach::refused,
                shared_->reach[i] == OscReach::unreachable};
  }
  return oscStatus(outputName, reach);
}

void OscOutput::offer(const Offer& offer) {
  if (stopped_ || shared_->targets.empty()) return;
  const double nowSec = clock_->nowSec();
  const double one = shared_->restartOneSec.exchange(std::numeric_limits<double>::quiet_NaN());
  if (!std::isnan(one)) beats_.restartBarAt(heardAt(one));
  const std::optional<OscBeat> beat = beats_.offer(heardAt(nowSec), offer);
  const bool beatChanged = !sameBeat(beat, handedBeat_);
  const OscSends due = pacer_.offer(nowSec, offer.bpm, offer.state, offer.noSignal, offer.levelDbfs);
  if (!due.bpm && !due.state && !due.levelDbfs && !beatChanged && offer.turns.empty())
    return;  // nothing new: the worker sleeps on
  handedBeat_ = beat;
  shared_->mailbox.update([&](Work& w) {
    if (due.bpm) w.bpm = due.bpm;
    if (due.state) {
      w.state = due.state;
      w.noSignal = due.noSignal;
    }
    if (due.levelDbfs) w.levelDbfs = due.levelDbfs;
    if (beatChanged) {
      w.beatChanged = true;
      w.beat = beat;
    }
    w.turns.insert(w.turns.end(), offer.turns.begin(), offer.turns.end());
    if (w.turns.size() > maxTurns) w.turns.erase(w.turns.begin(), w.turns.end() - maxTurns);
  });
}

void OscOutput::resync(const ResyncPoint& at) {
  if (at.oneSec) shared_->restartOneSec.store(secondsOf(*at.oneSec));
  shared_->mailbox.update([](Work& w) { w.resync = true; });
}

void OscOutput::stop() {
  stopped_ = true;
  shared_->mailbox.update([](Work& w) {
    w.bpm.reset();
    w.state.reset();
    w.levelDbfs.reset();
    w.beatChanged = true;
    w.beat.reset();
  });
}

}  // namespace ostinel
