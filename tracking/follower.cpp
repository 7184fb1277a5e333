#include "tracking/follower.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/number_text.h"

namespace ostinel {
namespace {

std::string fixed1(double v) { return formatFixed(v, 1); }

// A halved or doubled estimate counts as the held tempo within this, BPM.
constexpr double octaveWindowBpm = 1.5;
// The pulse reference falls by this factor per estimate, so a quieter part can still count.
constexpr double pulseRefDecay = 0.995;
// `current` this close to `target` has arrived, BPM.
constexpr double arrivedBpm = 0.05;
// A median this close to the held tempo confirms it, BPM.
constexpr double sameTempoBpm = 0.25;
// Estimates spread less than this are steady, BPM.
constexpr double steadySpreadBpm = 1.2;
// A steady held tempo is refined after this share of the confirm time.
constexpr double refineShareOfConfirm = 0.5;
// The history keeps estimates this much older than the confirm time, seconds.
constexpr double historySlackSec = 2.0;

}  // namespace

std::string_view rawValue(FollowState state) {
  switch (state) {
    case FollowState::hold: return "HOLD";
    case FollowState::candidate: return "LISTENING";
    case FollowState::glide: return "GLIDING";
    case FollowState::locked: return "LOCKED";
  }
  return "HOLD";
}

std::optional<FollowState> followStateFromRaw(std::string_view raw) {
  for (FollowState s : {FollowState::hold, FollowState::candidate, FollowState::glide, FollowState::locked}) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

double roundToHundredths(double x) { return std::round(x * 100) / 100; }

double octaveCorrected(double bpm, double heldBpm) {
  double b = bpm;
  const double h = 0.5 * b;
  if (std::abs(h - heldBpm) < std::abs(b - heldBpm) && std::abs(h - heldBpm) < octaveWindowBpm) b = h;
  const double d = b + b;
  if (std::abs(d - heldBpm) < std::abs(b - heldBpm) && std::abs(d - heldBpm) < octaveWindowBpm) b = d;
  return b;
}

Follower::Follower(double startBpm, double lowestBpm, double glideRateBpmPerSec, double confirmTimeSec)
    : current(startBpm),
      target(startBpm),
      loBpm(lowestBpm),
      glideBpmPerSec(glideRateBpmPerSec),
      confirmSec(confirmTimeSec) {}

std::optional<double> Follower::candidateBpm() const {
  if (state != FollowState::candidate || history.size() < 2) return std::nullopt;
  std::vector<double> values;
  values.reserve(history.size());
  for (const HistoryEntry& e : history) values.push_back(e.bpm);
  std::sort(values.begin(), values.end());
  if (values.back() - values.front() >= steadySpreadBpm) return std::nullopt;
  return values[values.size() / 2];
}

void Follower::observe(double nowSec, std::optional<double> bpm, double conf, double pulse) {
  pulseRef = std::max(pulse, pulseRef * pulseRefDecay);

  // A non-finite tempo can only come from broken input; it is weak, never a beat to send on.
  const bool beat = bpm.has_value() && std::isfinite(*bpm) && conf >= confMin && pulse / pulseRef >= pulseMin;
  if (!beat) {
    history.clear();
    state = std::abs(target - current) < arrivedBpm ? FollowState::hold : FollowState::glide;
    note = "mellow part, keeping " + fixed1(target);
    return;
  }

  const double held = target;
  const double b = octaveCorrected(*bpm, held);

  std::erase_if(history, [&](const HistoryEntry& e) { return !(nowSec - e.timeSec <= confirmSec + historySlackSec); });
  history.push_back({nowSec, b});

  const double dur = nowSec - history.front().timeSec;
  std::vector<double> values;
  values.reserve(history.size());
  for (const HistoryEntry& e : history) values.push_back(e.bpm);
  std::sort(values.begin(), values.end());
  const double spread = values.back() - values.front();
  const double med = values[values.size() / 2];

  if (std::abs(med - held) < sameTempoBpm) {
    state = std::abs(held - current) < arrivedBpm ? FollowState::locked : FollowState::glide;
    note = "beat " + fixed1(med);
    if (spread < steadySpreadBpm && dur >= confirmSec * refineShareOfConfirm) target = roundToHundredths(med);
    return;
  }
  if (spread < steadySpreadBpm && dur >= confirmSec) {
    target = roundToHundredths(med);
    state = FollowState::glide;
    jumpPending = jumpBpm > 0 && std::abs(target - current) > jumpBpm;
    note = "new tempo " + fixed1(med) + (jumpPending ? ", jumping" : ", gliding");
    return;
  }
  state = FollowState::candidate;
  std::string n = "maybe ";
  appendFixed(n, med, 1);
  n += "? (";
  appendFixed(n, dur, 0);
  n += " of ";
  appendFixed(n, confirmSec, 0);
  n += " s), keeping ";
  appendFixed(n, held, 1);
  note = std::move(n);
}

double Follower::step(double dtSec) {
  // Only ever towards the target: a negative or NaN rate or time step must not push it away.
  const double limit = dtSec * glideBpmPerSec;
  if (!(limit > 0) || !std::isfinite(target)) return current;
  current = current + std::max(std::min(target - current, limit), -limit);
  return current;
}

void Follower::setByHand(double bpm) {
  current = bpm;
  target = bpm;
  history.clear();
  jumpPending = false;
}

void Follower::jump() {
  current = target;
  jumpPending = false;
}

}  // namespace ostinel
