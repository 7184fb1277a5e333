#pragma once
// What the picture of an offline run needs, gathered during the run in bounded memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "offline/run_observer.h"
#include "tracking/follower.h"

namespace ostinel {

/// A stretch of consecutive blocks, reduced to what one pixel column can show.
struct PlotBucket {
  double startSec = 0;               ///< start of the first block in it, s
  double endSec = 0;                 ///< end of the last block, s
  double currentMin = 0;             ///< lowest current tempo at a block's end, BPM
  double currentMax = 0;             ///< highest current tempo at a block's end, BPM
  double current = 0;                ///< current tempo at the end, BPM
  double target = 0;                 ///< target at the end, BPM
  std::array<double, 4> stateSec{};  ///< seconds spent in each state (indexed by FollowState)
  std::int64_t blocks = 0;           ///< blocks merged into it
  bool hasEstimate = false;          ///< whether the fields below hold an estimate
  double estimateSec = 0;            ///< time of the most confident estimate in it, s
  double estimateBpm = 0;            ///< that estimate, folded, BPM
  double estimateConf = 0;           ///< its confidence
  std::int64_t beats = 0;            ///< beats placed in it
  double beatSec = 0;                ///< time of the first of them, s (when beats > 0)
  std::int64_t ones = 0;             ///< of those, the beats placed as the 1 of a bar
  double oneSec = 0;                 ///< time of the first 1, s (when ones > 0)

  /// The state that took up most of the bucket's time (the earlier state on a tie).
  FollowState state() const;
};

/// Gathers the run block by block, merging neighbours in pairs whenever more than twice
/// `minBuckets` would be kept: memory stays flat for hours of audio while at least `minBuckets`
/// (the picture's pixel width) remain. Single-threaded, like the run it watches.
class PlotData final : public RunObserver {
 public:
  /// `minBuckets` ≥ 1: the fewest buckets kept once there are that many blocks.
  explicit PlotData(std::size_t minBuckets);

  void started(double rateHz, const Follower& follower) override;
  void estimated(double nowSec, double foldedBpm, double conf) override;
  void placed(std::span<const PlacedBeat> beats) override;
  void stepped(double nowSec, const Follower& follower) override;

  /// The buckets, oldest first.
  std::span<const PlotBucket> buckets() const { return buckets_; }
  /// Sample rate of the input, Hz (0 before the run started).
  double rateHz() const { return rate_; }
  /// The start tempo, BPM.
  double startBpm() const { return startBpm_; }
  /// Audio analysed: the end of the last block, s.
  double lengthSec() const { return lastSec_; }
  /// The current tempo after the last block (the start tempo when no block ran), BPM.
  double finalBpm() const { return buckets_.empty() ? startBpm_ : buckets_.back().current; }
  /// Beats placed in the whole run.
  std::int64_t beatCount() const { return beatCount_; }
  /// The 1s of bars placed in the whole run.
  std::int64_t oneCount() const { return oneCount_; }
  /// Blocks in one full bucket (doubles at each merge).
  std::int64_t blocksPerBucket() const { return perBucket_; }

 private:
  void mergePairs();

  std::size_t minBuckets_;
  std::vector<PlotBucket> buckets_;
  std::int64_t perBucket_ = 1;
  double rate_ = 0;
  double startBpm_ = 0;
  double lastSec_ = 0;
  // An estimate waits here for the block it belongs to.
  bool pending_ = false;
  double pendingSec_ = 0, pendingBpm_ = 0, pendingConf_ = 0;
  // Beats wait here the same way; only counts and first times, however many come.
  PlotBucket pendingBeats_;
  std::int64_t beatCount_ = 0;
  std::int64_t oneCount_ = 0;
};

}  // namespace ostinel
