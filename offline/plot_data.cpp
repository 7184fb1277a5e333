#include "offline/plot_data.h"

#include <algorithm>

namespace ostinel {
namespace {

std::size_t index(FollowState s) { return static_cast<std::size_t>(s); }

// Folds `b` (the later stretch) into `a`.
void absorb(PlotBucket& a, const PlotBucket& b) {
  a.endSec = b.endSec;
  a.currentMin = std::min(a.currentMin, b.currentMin);
  a.currentMax = std::max(a.currentMax, b.currentMax);
  a.current = b.current;
  a.target = b.target;
  for (std::size_t i = 0; i < a.stateSec.size(); ++i) a.stateSec[i] += b.stateSec[i];
  a.blocks += b.blocks;
  if (b.hasEstimate && (!a.hasEstimate || b.estimateConf > a.estimateConf)) {
    a.hasEstimate = true;
    a.estimateSec = b.estimateSec;
    a.estimateBpm = b.estimateBpm;
    a.estimateConf = b.estimateConf;
  }
}

}  // namespace

FollowState PlotBucket::state() const {
  const auto most = std::max_element(stateSec.begin(), stateSec.end());
  return static_cast<FollowState>(most - stateSec.begin());
}

PlotData::PlotData(std::size_t minBuckets) : minBuckets_(std::max<std::size_t>(minBuckets, 1)) {
  buckets_.reserve(2 * minBuckets_);
}

void PlotData::started(double rateHz, const Follower& follower) {
  rate_ = rateHz;
  startBpm_ = follower.current;
}

void PlotData::estimated(double nowSec, double foldedBpm, double conf) {
  pending_ = true;
  pendingSec_ = nowSec;
  pendingBpm_ = foldedBpm;
  pendingConf_ = conf;
}

void PlotData::stepped(double nowSec, const Follower& follower) {
  PlotBucket b;
  b.startSec = lastSec_;
  b.endSec = nowSec;
  b.currentMin = b.currentMax = b.current = follower.current;
  b.target = follower.target;
  b.stateSec[index(follower.state)] = nowSec - lastSec_;
  b.blocks = 1;
  if (pending_) {
    b.hasEstimate = true;
    b.estimateSec = pendingSec_;
    b.estimateBpm = pendingBpm_;
    b.estimateConf = pendingConf_;
    pending_ = false;
  }
  lastSec_ = nowSec;

  if (!buckets_.empty() && buckets_.back().blocks < perBucket_) {
    absorb(buckets_.back(), b);
    return;
  }
  if (buckets_.size() == 2 * minBuckets_) mergePairs();
  buckets_.push_back(b);
}

void PlotData::mergePairs() {
  // Called only when every bucket is full, so each merged pair spans the same number of blocks.
  std::size_t out = 0;
  for (std::size_t i = 0; i + 1 < buckets_.size(); i += 2) {
    PlotBucket merged = buckets_[i];
    absorb(merged, buckets_[i + 1]);
    buckets_[out++] = merged;
  }
  buckets_.resize(out);
  perBucket_ *= 2;
}

}  // namespace ostinel
