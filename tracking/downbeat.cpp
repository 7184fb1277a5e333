/*
 * Measures what a beat brings from the band envelopes and the harmony, and gathers it per grid
 * place until a place other than the 1 clearly outscores it. Each BeatEvidence goes into feed,
 * which adds it to decayed sums; place 4 closes the bar and has scores compare the places twice,
 * relative to their mean and relative to noise. A win must repeat on consecutive bars before move_
 * is set. moved and pressed turn the stored sums so that index 0 stands for the 1 again.
 */
#include "tracking/downbeat.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ostinel {
namespace {

constexpr std::size_t places = 4;
// Half-width of the search for a beat's peak, beats: the grid sits within this of the onset.
constexpr double peakWindowBeats = 0.1;

// Both ends round outwards and are included, so a narrow window still reads something: position
// 100.4 with half-width 0.2 covers values 100 and 101. Starting from 0 makes a window of negative
// or non-finite values read as no rise.
double peakNear(std::span<const float> v, double pos, double halfWidth) {
  const auto from = static_cast<std::ptrdiff_t>(std::floor(pos - halfWidth));
  const auto to = static_cast<std::ptrdiff_t>(std::ceil(pos + halfWidth));
  double best = 0;
  for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(from, 0); i <= to && i < static_cast<std::ptrdiff_t>(v.size());
       ++i) {
    const float x = v[static_cast<std::size_t>(i)];
    if (std::isfinite(x)) best = std::max(best, static_cast<double>(x));
  }
  return best;
}

// The end is exclusive. Non-finite values add nothing but still count in `n`, which pulls the mean
// towards 0.
double meanOver(std::span<const float> v, double from, double to) {
  double sum = 0;
  int n = 0;
  for (auto i = static_cast<std::ptrdiff_t>(std::ceil(std::max(from, 0.0)));
       i < static_cast<std::ptrdiff_t>(to) && i < static_cast<std::ptrdiff_t>(v.size()); ++i) {
    const float x = v[static_cast<std::size_t>(i)];
    if (std::isfinite(x)) sum += x;
    ++n;
  }
  return n > 0 ? sum / n : 0;
}

}  // namespace

BeatEvidence beatEvidence(std::span<const float> env, std::span<const float> low, std::span<const float> bass,
                          double beatPos, double periodValues, std::span<const ChromaVector> harmony) {
  BeatEvidence e;
  if (!(periodValues > 0) || !std::isfinite(beatPos) || beatPos < 0 || beatPos >= static_cast<double>(env.size())) {
    return e;
  }
  const double half = peakWindowBeats * periodValues;
  e.accent = peakNear(env, beatPos, half);
  if (low.size() == env.size()) e.low = peakNear(low, beatPos, half);
  if (bass.size() == env.size()) e.bass = peakNear(bass, beatPos, half);
  // Keeps a half-width away from both beats so their onsets don't pass for a fill: a beat at 100
  // with period 50 averages values 55 to 94.
  e.busyBefore = meanOver(env, beatPos - periodValues + half, beatPos - half);
  if (harmony.size() >= 2 * harmonyAround) {
    const auto change = [&](std::size_t beats) {
      ChromaVector before{};
      ChromaVector after{};
      for (std::size_t k = 0; k < beats; ++k) {
        for (std::size_t c = 0; c < before.size(); ++c) {
          // The beat itself belongs to the after side: with harmonyAround 2, before sums profiles
          // 1 and 0, after sums 2 and 3.
          before[c] += harmony[harmonyAround - 1 - k][c];
          after[c] += harmony[harmonyAround + k][c];
        }
      }
      return chromaDistance(after, before);
    };
    e.harmonyChange = change(harmonyAround);
  }
  return e;
}

void DownbeatEstimate::feed(int place, const BeatEvidence& ev) {
  if (place < 1 || place > static_cast<int>(places)) return;
  const auto p = static_cast<std::size_t>(place - 1);
  const double values[kinds] = {ev.harmonyChange, ev.low, ev.bass, ev.accent, ev.busyBefore};
  for (std::size_t k = 0; k < kinds; ++k) {
    // A NaN let into the decayed sums would never leave them, so it counts as 0.
    const double v = std::isfinite(values[k]) ? values[k] : 0.0;
    sum_[k][p] += v;
    squares_[k][p] += v * v;
  }
  weight_[p] += 1;
  if (place != static_cast<int>(places)) return;

  // A bar is complete: weigh the places.
  ++bars_;
  // Scored before the decay, so the bar just ended weighs 1 and the one before it 0.92. Sums,
  // squares and weights then shrink alike, which leaves each place's mean unchanged.
  const std::array<double, 4> s = scores(false);
  const std::array<double, 4> t = scores(true);
  for (auto& kind : sum_) {
    for (double& x : kind) x *= barDecay;
  }
  for (auto& kind : squares_) {
    for (double& x : kind) x *= barDecay;
  }
  for (double& w : weight_) w *= barDecay;
  if (bars_ < minBars) return;
  // The bar a press fell in is not yet the music's answer to it.
  if (std::exchange(pressBar_, false)) return;
  const auto best = static_cast<std::size_t>(std::max_element(s.begin(), s.end()) - s.begin());
  const double spread = *std::max_element(s.begin(), s.end()) - *std::min_element(s.begin(), s.end());
  // Scores of 0.2, 0.1, 0.8 and -0.1 have a spread of 0.9; place 3 leads the 1 by 0.6, above the
  // 0.27 required, and then still needs a lead of 2 in `t`.
  const bool wins =
      best != 0 && spread >= minSpread && s[best] - s[0] >= moveMargin * spread && t[best] - t[0] >= significance;
  if (!wins) {
    winner_ = 0;
    winCount_ = 0;
    move_.reset();
    return;
  }
  const int place1 = static_cast<int>(best) + 1;
  // Bars won by places 3, 3 and 2 give counts of 1, 2 and 1: another winner starts its own run.
  winCount_ = place1 == winner_ ? winCount_ + 1 : 1;
  winner_ = place1;
  const int needed = held_ ? heldBars : moveBars;
  if (winCount_ >= needed) move_ = place1;
}

std::array<double, 4> DownbeatEstimate::scores(bool againstNoise) const {
  std::array<std::array<double, 4>, kinds> z{};
  for (std::size_t k = 0; k < kinds; ++k) {
    double mean = 0;
    double spread = 0;  // the beats' variance about their place's mean, summed
    double weight = 0;
    for (std::size_t p = 0; p < places; ++p) {
      z[k][p] = weight_[p] > 0 ? sum_[k][p] / weight_[p] : 0;
      mean += z[k][p] / places;
      // Sum of squares minus mean times sum equals the weighted squared deviations from the
      // place's mean.
      spread += squares_[k][p] - z[k][p] * sum_[k][p];
      weight += weight_[p];
    }
    // Against the noise: in standard errors of a place's mean, so that chance differences between
    // the places do not count. Otherwise relative to the places' mean: loud and quiet music alike;
    // nothing where the kind is absent.
    const double error = weight > 0 ? std::sqrt(std::max(spread, 0.0) / weight / (weight / places)) : 0;
    // Evidence without noise (the same every bar) is as clear as it gets.
    const double scale = againstNoise ? std::max(error, 1e-9 * mean) : mean;
    for (double& x : z[k]) x = mean > 1e-9 ? (x - mean) / scale : 0;
  }
  std::array<double, 4> s{};
  for (std::size_t q = 0; q < places; ++q) {
    for (std::size_t k = 0; k < kinds; ++k) {
      // `r` counts from the candidate 1 and wraps round the bar: for `q` = 2 (place 3), the
      // template's third entry meets place 1.
      for (std::size_t r = 0; r < places; ++r) s[q] += templates[k][r] * z[k][(q + r) % places];
    }
  }
  return s;
}

// Place 3 turns {a, b, c, d} into {c, d, a, b}. All three arrays must turn together, or sums would
// be divided by another place's weight.
void DownbeatEstimate::rotate(int place) {
  const auto shift = static_cast<std::size_t>(std::clamp(place, 1, static_cast<int>(places)) - 1);
  if (shift == 0) return;
  for (auto& kind : sum_) std::rotate(kind.begin(), kind.begin() + static_cast<std::ptrdiff_t>(shift), kind.end());
  for (auto& kind : squares_) std::rotate(kind.begin(), kind.begin() + static_cast<std::ptrdiff_t>(shift), kind.end());
  std::rotate(weight_.begin(), weight_.begin() + static_cast<std::ptrdiff_t>(shift), weight_.end());
}

void DownbeatEstimate::moved(int place) {
  rotate(place);
  held_ = false;
  winner_ = 0;
  winCount_ = 0;
  move_.reset();
}

void DownbeatEstimate::pressed(int place) {
  // Must come first, since moved clears held_.
  moved(place);
  held_ = true;
  pressBar_ = true;
}

// held_ is kept, so a press still demands heldBars winning bars afterwards.
void DownbeatEstimate::reset() {
  pressBar_ = false;
  sum_ = {};
  squares_ = {};
  weight_ = {};
  bars_ = 0;
  winner_ = 0;
  winCount_ = 0;
  move_.reset();
}

}  // namespace ostinel
