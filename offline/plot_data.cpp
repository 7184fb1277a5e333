/*
 * Condenses an offline run into a bounded list of buckets in time order. estimated() and placed()
 * only park what they get; the stepped() that follows builds a one-block bucket, adds the parked
 * data, and folds it into the last bucket or appends it. When the list is full, neighbours merge
 * in pairs and a full bucket covers twice as many blocks from then on.
 */
#include "offline/plot_data.h"

#include <algorithm>
#include <utility>

namespace ostinel {
namespace {

std::size_t index(FollowState s) { return static_cast<std::size_t>(s); }

// Adds the beats of `b` (the later stretch) to `a`'s.
void addBeats(PlotBucket& a, const PlotBucket& b) {
  // Both checks must precede the additions below, since a count of zero is what shows that `a` has
  // no first time yet.
  if (a.beats == 0) a.beatSec = b.beatSec;
  if (a.ones == 0) a.oneSec = b.oneSec;
  a.beats += b.beats;
  a.ones += b.ones;
}

// Folds `b` (the later stretch) into `a`.
void absorb(PlotBucket& a, const PlotBucket& b) {
  a.endSec = b.endSec;
  a.currentMin = std::min(a.currentMin, b.currentMin);
  a.currentMax = std::max(a.currentMax, b.currentMax);
  a.current = b.current;
  a.target = b.target;
  for (std::size_t i = 0; i < a.stateSec.size(); ++i) a.stateSec[i] += b.stateSec[i];
  a.blocks += b.blocks;
  // Strictly greater, so the earlier estimate stays when confidences are equal.
  if (b.hasEstimate && (!a.hasEstimate || b.estimateConf > a.estimateConf)) {
    a.hasEstimate = true;
    a.estimateSec = b.estimateSec;
    a.estimateBpm = b.estimateBpm;
    a.estimateConf = b.estimateConf;
  }
  addBeats(a, b);
}

}  // namespace

FollowState PlotBucket::state() const {
  const auto most = std::max_element(stateSec.begin(), stateSec.end());
  return static_cast<FollowState>(most - stateSec.begin());
}

PlotData::PlotData(std::size_t minBuckets) : minBuckets_(std::max<std::size_t>(minBuckets, 1)) {
  // stepped() merges before the size would pass this, so the one reservation lasts the whole run.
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

void PlotData::placed(std::span<const PlacedBeat> beats) {
  for (const PlacedBeat& beat : beats) {
    PlotBucket one;
    one.beats = 1;
    one.beatSec = beat.timeSec;
    if (beat.placeInBar == 1) {
      one.ones = 1;
      one.oneSec = beat.timeSec;
    }
    addBeats(pendingBeats_, one);
    beatCount_ += one.beats;
    oneCount_ += one.ones;
  }
}

void PlotData::stepped(double nowSec, const Follower& follower) {
  PlotBucket b;
  b.startSec = lastSec_;
  b.endSec = nowSec;
  b.currentMin = b.currentMax = b.current = follower.current;
  b.target = follower.target;
  // The whole block's time goes to the state held at its end, even if the state changed within it.
  b.stateSec[index(follower.state)] = nowSec - lastSec_;
  b.blocks = 1;
  if (pending_) {
    b.hasEstimate = true;
    b.estimateSec = pendingSec_;
    b.estimateBpm = pendingBpm_;
    b.estimateConf = pendingConf_;
    pending_ = false;
  }
  // The exchange empties the parked beats, so none is counted again in the next block.
  addBeats(b, std::exchange(pendingBeats_, PlotBucket{}));
  lastSec_ = nowSec;

  if (!buckets_.empty() && buckets_.back().blocks < perBucket_) {
    absorb(buckets_.back(), b);
    return;
  }
  // With minBuckets_ = 2, blocks 1 to 4 fill four buckets; block 5 merges them into two of 2
  // blocks each and opens a third, which block 6 then fills.
  if (buckets_.size() == 2 * minBuckets_) mergePairs();
  buckets_.push_back(b);
}

void PlotData::mergePairs() {
  // Called only when every bucket is full, so each merged pair spans the same number of blocks.
  std::size_t out = 0;
  for (std::size_t i = 0; i + 1 < buckets_.size(); i += 2) {
    PlotBucket merged = buckets_[i];
    absorb(merged, buckets_[i + 1]);
    // Writing in place is fine because out never passes i, and the pair was already copied into
    // merged.
    buckets_[out++] = merged;
  }
  buckets_.resize(out);
  perBucket_ *= 2;
}

}  // namespace ostinel
