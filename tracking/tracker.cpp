#include "tracking/tracker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/tempo_estimate.h"
#include "common/tempo_rules.h"

namespace ostinel {
namespace {

// Ascending with NaN last: a strict weak order even when broken input puts NaN in the
// envelope, where plain < would let std::sort run past the range.
bool lessNanLast(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

}  // namespace

bool beatUsable(const BeatGrid& grid, FollowState state) {
  return grid.valid && grid.confident && state == FollowState::locked;
}

double pulseStrength(std::span<const float> env, double fps) {
  const double w = fps * 4;  // four seconds of envelope
  std::size_t m = env.size();
  if (w < static_cast<double>(m)) m = w > 0 ? static_cast<std::size_t>(w) : 0;
  // Nothing to measure (only at absurdly low sample rates): no pulse.
  if (m == 0) return 0;
  std::vector<float> recent(env.end() - static_cast<std::ptrdiff_t>(m), env.end());
  std::sort(recent.begin(), recent.end(), lessNanLast);
  const auto hi = static_cast<std::size_t>(static_cast<double>(m - 1) * 0.95);
  const float pulse = recent[hi] - recent[m / 2];
  return static_cast<double>(pulse);
}

std::unique_ptr<Tracker> Tracker::create(double rateHz, Follower follower) {
  auto onsets = Onsets::create(rateHz);
  if (!onsets) return nullptr;
  // The window length must be a sane count; a nonsense rate would overflow it.
  const double len = onsets->rate() / static_cast<double>(onsets->hop()) * 12;
  if (!(len >= 0 && len < 1e9)) return nullptr;
  return std::unique_ptr<Tracker>(new Tracker(std::move(onsets), std::move(follower)));
}

Tracker::Tracker(std::unique_ptr<Onsets> onsets, Follower follower)
    : onsets_(std::move(onsets)), follower_(std::move(follower)), beats_(onsets_->fps(), -onsetLagSec) {
  maxEnv_ = static_cast<std::size_t>(onsets_->rate() / static_cast<double>(onsets_->hop()) * 12);
  env_.reserve(maxEnv_ + static_cast<std::size_t>(onsets_->fps()) + 16);
}

void Tracker::step(std::span<const float> samples, double nowSec, const BeforeEstimate& before) {
  detect(samples);
  advance(nowSec, before);
}

void Tracker::detect(std::span<const float> samples) {
  // Audio back after a gap: what came before it never counts again.
  if (starved_ && !samples.empty()) {
    if (auto fresh = Onsets::create(onsets_->rate())) onsets_ = std::move(fresh);
    env_.clear();
    // The new detector's values start about where the previous step ended.
    beats_.reset(lastTick_ - onsetLagSec);
    sampleBaseSec_ = lastTick_;
    samplesTaken_ = 0;
    starved_ = false;
    follower_.note = Follower::waitingNote;
  }
  samplesTaken_ += samples.size();
  const std::vector<float> values = onsets_->push(samples);
  extend(values, onsets_->lowValues());
}

void Tracker::extend(std::span<const float> values, std::span<const float> low) {
  if (low.size() != values.size()) low = values;
  fresh_ += values.size();
  grew_ = grew_ || !values.empty();
  env_.insert(env_.end(), values.begin(), values.end());
  // The music's tempo: the one being confirmed as soon as the estimates agree on it, so that the
  // grid moves to a new tempo before the follower has accepted it.
  const double musicBpm = follower_.candidateBpm().value_or(follower_.target);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (auto beat = beats_.feed(values[i], low[i], musicBpm)) {
      placed_.push_back(*beat);
      // A big change is jumped to on the bar's 1, so the show's bar stays whole.
      if (follower_.jumpPending && beat->placeInBar == 1) follower_.jump();
    }
  }
  if (placed_.size() > maxHeldBeats) {
    placed_.erase(placed_.begin(), placed_.end() - static_cast<std::ptrdiff_t>(maxHeldBeats));
  }
  if (env_.size() > maxEnv_) {
    env_.erase(env_.begin(), env_.begin() + static_cast<std::ptrdiff_t>(env_.size() - maxEnv_));
  }
}

std::vector<PlacedBeat> Tracker::takeBeats() { return std::exchange(placed_, {}); }

void Tracker::advance(double nowSec, const BeforeEstimate& before) {
  if (std::exchange(grew_, false)) lastGrowth_ = nowSec;
  if (nowSec - lastEst_ >= Follower::updateSec && env_.size() >= maxEnv_ / 2) {
    lastEst_ = nowSec;
    if (before) before(follower_, nowSec);
    // Without new envelope the follower holds, as when no estimate comes.
    if (fresh_ > 0) {
      const double pulse = pulseStrength(env_, onsets_->fps());
      const TempoEstimate est = estimate(env_, onsets_->fps(), follower_.loBpm);
      follower_.observe(nowSec, est.bpm, est.confidence, pulse);
      lastObservation_ = Observation{nowSec, est.bpm, est.confidence, pulse};
      // Without a grid there is no 1 to wait for.
      if (follower_.jumpPending && !beats_.grid().valid) follower_.jump();
    }
    fresh_ = 0;
  }
  if (!starved_ && nowSec - lastGrowth_ >= Follower::updateSec) {
    starved_ = true;
    follower_.note = noAudioNote;
  }
  follower_.step(nowSec - lastTick_);
  lastTick_ = nowSec;
}

double Tracker::scaleTempo(double factor) {
  Follower& f = follower_;
  const double target = std::clamp(f.target * factor, minTempoBpm, maxTempoBpm);
  f.setByHand(std::clamp(f.current * factor, minTempoBpm, maxTempoBpm));
  f.target = target;
  f.loBpm = std::clamp(f.loBpm * factor, minTempoBpm, maxTempoBpm / 2);
  beats_.scaleTempo(factor);
  return f.current;
}

void Tracker::setByHand(double bpm, std::optional<double> beatSec, int placeInBar) {
  follower_.setByHand(bpm);
  if (beatSec) beats_.placeBeat(*beatSec, bpm, placeInBar);
}

}  // namespace ostinel
