#include "engine/outputs/osc_output.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "common/mailbox.h"
#include "common/osc_targets.h"
#include "engine/outputs/osc_sender.h"

namespace ostinel {

namespace {

// What is due to go out, gathered until the sending worker takes it.
struct Work {
  std::optional<double> bpm;
  std::optional<FollowState> state;
  bool resync = false;
};

// A name that did not resolve is tried again after this long, so that a bad name does not hammer
// the resolver.
constexpr auto resolveRetry = std::chrono::seconds(1);

}  // namespace

struct OscOutput::Shared {
  Mailbox<Work> mailbox;
  std::mutex mutex;
  std::condition_variable wake;                     // the resolving worker's, on closing
  bool closing = false;                             // guarded by `mutex`
  std::vector<OscTarget> targets;                   // fixed after construction
  std::vector<std::optional<OscAddress>> resolved;  // by target; guarded by `mutex`

  // Sending worker: each message is encoded once and sent to every address known.
  void send() {
    OscSender sender;
    std::vector<OscAddress> to;
    while (std::optional<Work> work = mailbox.take()) {
      std::vector<std::string> messages;
      if (work->resync) messages.push_back(oscIntMessage("/ostinel/resync", 1));
      if (work->bpm) messages.push_back(oscFloatMessage("/ostinel/bpm", static_cast<float>(*work->bpm)));
      if (work->state) messages.push_back(oscStringMessage("/ostinel/state", rawValue(*work->state)));
      to.clear();
      {
        std::lock_guard lock(mutex);
        for (const auto& address : resolved)
          if (address) to.push_back(*address);
      }
      for (const std::string& message : messages)
        for (const OscAddress& address : to) sender.send(message, address);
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
      shared_(std::make_shared<Shared>()) {
  OscTargets parsed = parseOscTargets(targets);
  skipped_ = std::move(parsed.invalid);
  shared_->targets = std::move(parsed.valid);
  shared_->resolved.resize(shared_->targets.size());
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

OutputHealth OscOutput::health() const {
  OutputHealth h;
  if ((h.failure = workers_.failure())) h.answering = false;
  return h;
}

void OscOutput::offer(const Offer& offer) {
  if (stopped_ || shared_->targets.empty()) return;
  const OscSends due = pacer_.offer(clock_->nowSec(), offer.bpm, offer.state);
  if (!due.bpm && !due.state) return;  // nothing to send: the worker sleeps on
  shared_->mailbox.update([&](Work& w) {
    if (due.bpm) w.bpm = due.bpm;
    if (due.state) w.state = due.state;
  });
}

void OscOutput::resync(const ResyncPoint&) {
  shared_->mailbox.update([](Work& w) { w.resync = true; });
}

void OscOutput::stop() {
  stopped_ = true;
  shared_->mailbox.edit([](Work& w) {
    w.bpm.reset();
    w.state.reset();
  });
}

}  // namespace ostinel
