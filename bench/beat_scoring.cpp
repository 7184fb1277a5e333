/*
 * Runs the tracker over a rendered piece and grades the beats it places against the piece's true
 * beats. trackMaterial cuts the audio into fixed steps and gathers the beats after each one;
 * scoreBeats then pairs them with the truth through match. The F-measure and the errors use beats
 * from the skip point on, while the lock search reads the placed beats from the start.
 * doubledBeats supplies another truth, for a grid at twice the tempo.
 */
#include "bench/beat_scoring.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tracking/tracker.h"

namespace ostinel {
namespace {

constexpr std::size_t stepSamples = 2048;

// Index of the true beat within the window of `t`, if any (truth sorted, beats further apart
// than two windows).
std::optional<std::size_t> match(double t, std::span<const TrueBeat> truth) {
  const auto it =
      std::lower_bound(truth.begin(), truth.end(), t, [](const TrueBeat& b, double x) { return b.timeSec < x; });
  std::optional<std::size_t> best;
  double bestErr = scoreWindowSec;
  // The nearest beat is either the first at or after `t` or the one before it. With truth at 1.0
  // and 1.5, t = 1.46 takes 1.5 (0.04 off) and refuses 1.0 (0.46 off). Empty truth leaves no
  // candidate.
  for (auto c : {it, it == truth.begin() ? it : it - 1}) {
    if (c == truth.end()) continue;
    const double err = std::abs(c->timeSec - t);
    if (err <= bestErr) {
      bestErr = err;
      best = static_cast<std::size_t>(c - truth.begin());
    }
  }
  return best;
}

}  // namespace

BeatScore scoreBeats(std::span<const PlacedBeat> placed, std::span<const TrueBeat> truth, double musicStartSec) {
  BeatScore s;
  std::vector<bool> used(truth.size(), false);
  std::vector<double> errors;
  double signedSum = 0;
  int hits = 0;
  const double endSec = truth.empty() ? 0 : truth.back().timeSec + scoreWindowSec;
  for (const TrueBeat& b : truth) s.truth += b.timeSec >= scoreSkipSec;
  for (const PlacedBeat& p : placed) {
    if (p.timeSec < scoreSkipSec || p.timeSec > endSec) continue;
    ++s.placed;
    const auto m = match(p.timeSec, truth);
    // A second beat on an already matched true beat stays counted as placed, so duplicates lower
    // precision.
    if (!m || used[*m] || truth[*m].timeSec < scoreSkipSec) continue;
    used[*m] = true;
    ++hits;
    errors.push_back(std::abs(p.timeSec - truth[*m].timeSec) * 1e3);
    signedSum += (p.timeSec - truth[*m].timeSec) * 1e3;
  }
  if (hits > 0) s.biasMs = signedSum / hits;
  if (s.placed > 0 && s.truth > 0 && hits > 0) {
    const double precision = static_cast<double>(hits) / s.placed;
    const double recall = static_cast<double>(hits) / s.truth;
    s.fMeasure = 2 * precision * recall / (precision + recall);
  }
  if (!errors.empty()) {
    // An even count takes the upper middle: 4, 10, 12, 30 gives 12.
    std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2), errors.end());
    s.medianErrorMs = errors[errors.size() / 2];
  }
  // Correct: on a true beat, the one after the previous placed beat's.
  int run = 0;
  std::optional<std::size_t> prev;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const auto m = match(placed[i].timeSec, truth);
    // Matches 3, 4, 6, 7, 8, 9 give runs 1, 2, 1, 2, 3, 4, so the lock is dated from the beat on
    // 6.
    run = m && (run == 0 || (prev && *m == *prev + 1)) ? run + 1 : (m ? 1 : 0);
    prev = m;
    if (run == lockRunBeats) {
      s.lockSec = placed[i + 1 - lockRunBeats].timeSec - musicStartSec;
      break;
    }
  }
  return s;
}

std::vector<TrueBeat> doubledBeats(std::span<const TrueBeat> truth) {
  std::vector<TrueBeat> out;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    out.push_back(truth[i]);
    // n beats become 2n - 1, since nothing follows the last.
    if (i + 1 < truth.size()) out.push_back({0.5 * (truth[i].timeSec + truth[i + 1].timeSec), 0});
  }
  return out;
}

std::vector<PlacedBeat> trackMaterial(const Material& m, double startBpm) {
  std::vector<PlacedBeat> beats;
  auto tracker = Tracker::create(
      m.recipe.rateHz,
      Follower(startBpm, Follower::defaultLoBpm, Follower::defaultGlideBpmPerSec, Follower::defaultConfirmSec));
  if (!tracker) return beats;
  const std::span<const float> audio(m.samples);
  for (std::size_t pos = 0; pos + stepSamples <= audio.size(); pos += stepSamples) {
    // The time passed is the block's end, 2048 / 48000 = 0.043 s for the first at 48 kHz; a
    // shorter tail is dropped.
    tracker->step(audio.subspan(pos, stepSamples), static_cast<double>(pos + stepSamples) / m.recipe.rateHz);
    for (const PlacedBeat& b : tracker->takeBeats()) beats.push_back(b);
  }
  return beats;
}

}  // namespace ostinel
