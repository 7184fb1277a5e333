#pragma once
// Beat-tracking scores: F-measure, error of matched beats and time to lock, against true beats.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/beat_material/beat_material.h"
#include "tracking/beat_tracker.h"

namespace ostinel {

/// Tolerance of a matched beat, seconds.
inline constexpr double scoreWindowSec = 0.070;
/// Beats before this time are not scored, seconds from the start of the file.
inline constexpr double scoreSkipSec = 5.0;
/// Correct beats running that count as locked.
inline constexpr int lockRunBeats = 4;

/// Scores of one run against the truth.
struct BeatScore {
  double fMeasure = 0;            ///< 2PR / (P + R), beats from scoreSkipSec on
  double medianErrorMs = 0;       ///< median |placed - true| of matched beats, ms
  double biasMs = 0;              ///< mean placed - true of matched beats, ms
  std::optional<double> lockSec;  ///< music start to the first of lockRunBeats correct beats, s
  int placed = 0;                 ///< beats placed and scored
  int truth = 0;                  ///< true beats scored
};

/// Scores `placed` against `truth` (both sorted by time) from scoreSkipSec to the music's end (the
/// last true beat and its window); the lock is counted from `musicStartSec`.
BeatScore scoreBeats(std::span<const PlacedBeat> placed, std::span<const TrueBeat> truth, double musicStartSec);

/// The truth with a beat halfway between each two (the level a tracker of twice the tempo keeps).
std::vector<TrueBeat> doubledBeats(std::span<const TrueBeat> truth);

/// Every beat the tracking step places on `m`, run as the offline run does (2048-sample steps)
/// with the follower starting at `startBpm`.
std::vector<PlacedBeat> trackMaterial(const Material& m, double startBpm);

}  // namespace ostinel
