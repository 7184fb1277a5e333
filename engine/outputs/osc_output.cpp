#include "engine/outputs/osc_output.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "common/mailbox.h"
#include "engine/outputs/osc_pacer.h"
#include "engine/outputs/osc_sender.h"
#include "common/osc_targets.h"

namespace ostinel {

namespace {

// What the tick and the resync thread leave for a target's worker.
struct Work {
  std::optional<std::pair<double, FollowState>> offer;  // the newest tempo (BPM) and state
  bool resync = false;
};

}  // namespace

struct OscOutput::Target {
  OscTarget where;
  std::shared_ptr<const Clock> clock;
  Mailbox<Work> mailbox;
  std::atomic<bool> stopped{false};

  // The worker: the name is resolved here, at the first send, never on the tick.
  void serve() {
    OscSender to(where.host, where.port);
    OscPacer pacer;
    while (std::optional<Work> work = mailbox.take()) {
      if (work->resync) to.sendInt("/ostinel/resync", 1);
      if (!work->offer || stopped.load()) continue;
      const OscSends sends = pacer.offer(clock->nowSec(), work->offer->first, work->offer->second);
      if (sends.bpm) to.sendFloat("/ostinel/bpm", static_cast<float>(*sends.bpm));
      if (sends.state) to.sendString("/ostinel/state", rawValue(*sends.state));
    }
  }
};

OscOutput::OscOutput(const std::vector<std::string>& targets, std::shared_ptr<const Clock> clock) {
  if (!clock) clock = std::make_shared<SteadyClock>();
  OscTargets parsed = parseOscTargets(targets);
  skipped_ = std::move(parsed.invalid);
  for (OscTarget& where : parsed.valid) {
    auto target = std::make_shared<Target>();
    target->where = std::move(where);
    target->clock = clock;
    workers_.spawn([target] { target->serve(); });
    targets_.push_back(std::move(target));
  }
}

OutputHealth OscOutput::health() const {
  OutputHealth h;
  if ((h.failure = workers_.failure())) h.answering = false;
  return h;
}

OscOutput::~OscOutput() {
  for (const auto& target : targets_) target->mailbox.close();
  // A worker waiting for work ends at once; one resolving a name is left to finish alone.
  workers_.finish(std::chrono::milliseconds(50));
}

void OscOutput::offer(double bpm, FollowState state) {
  for (const auto& target : targets_) {
    if (target->stopped.load()) continue;
    target->mailbox.update([&](Work& w) { w.offer.emplace(bpm, state); });
  }
}

void OscOutput::resync(double /*pressedSec*/) {
  for (const auto& target : targets_) target->mailbox.update([](Work& w) { w.resync = true; });
}

void OscOutput::stop() {
  for (const auto& target : targets_) {
    target->stopped.store(true);
    target->mailbox.edit([](Work& w) { w.offer.reset(); });
  }
}

}  // namespace ostinel
