#include "analysis/beat_level.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ostinel {
namespace {

// Relatives of the estimate that the beat may be felt at.
constexpr std::array<double, 4> relatives{1.0, 0.5, 2.0 / 3.0, 1.5};
// How common a tempo is: a log-normal bump around the centre, its width in octaves.
constexpr double priorCentreBpm = 130;
constexpr double priorWidthOctaves = 1.2;
// A relative must beat the estimate itself by this before it is taken.
constexpr double preferEstimate = 1.3;
// Beats of a candidate scored: one, two and four.
constexpr std::array<double, 3> multiples{1.0, 2.0, 4.0};
// Search around each lag, fraction of the lag (a humanised or drifting beat).
constexpr double lagSlack = 0.015;

// Half-width of the peak searched around each point: a fraction of the beat, at least a few ms.
constexpr double swingWindowBeats = 0.04;
constexpr double swingWindowMinSec = 0.012;
// A third of a beat after the grid's beats must carry this share of theirs...
constexpr double swingShareMin = 0.35;
// ...and this times what lies halfway and two thirds on.
constexpr double swingOverOthers = 2.0;

// Every other beat of a grid in eighths carries less than these shares of the others' full band
// and bass band...
constexpr double eighthsFullShare = 0.5;
constexpr double eighthsLowShare = 0.3;
// ...and the others' kick-or-backbeat balance alternates from beat to beat at least this much
// (-1 to 1: the lag-one correlation of its swings, negated).
constexpr double backbeatMin = 0.3;

// The largest of `x` within `half` values of position `at`; -1 where that is outside `x`.
double peakNear(std::span<const float> x, double at, double half) {
  const double lo = std::ceil(at - half);
  const double hi = std::floor(at + half);
  if (!(lo >= 0) || !(hi < static_cast<double>(x.size()))) return -1;
  double best = 0;
  for (auto i = static_cast<std::size_t>(lo); i <= static_cast<std::size_t>(hi); ++i) {
    best = std::max(best, static_cast<double>(x[i]));
  }
  return best;
}

}  // namespace

bool beatsAreEighths(std::span<const float> env, std::span<const float> low, double fps, std::span<const double> beats,
                     double periodValues) {
  if (beats.size() < 8 || low.size() != env.size() || !(periodValues > 0) || !(fps > 0)) return false;
  const double half = std::max(swingWindowBeats * periodValues, swingWindowMinSec * fps);
  std::vector<double> full;
  std::vector<double> bass;
  std::vector<double> rest;
  for (double b : beats) {
    const double f = peakNear(env, b, half);
    const double l = peakNear(low, b, half);
    if (f < 0 || l < 0) return false;
    full.push_back(f);
    bass.push_back(l);
    // The full band is twice the bass band's rise plus half the rest's.
    rest.push_back(std::max(0.0, 2 * (f - 2 * l)));
  }
  const auto sum = [](const std::vector<double>& v, std::size_t from) {
    double s = 0;
    for (std::size_t i = from; i < v.size(); i += 2) s += v[i];
    return s;
  };
  const std::size_t strong = sum(full, 0) >= sum(full, 1) ? 0 : 1;
  const double fullStrong = sum(full, strong);
  const double lowStrong = sum(bass, strong);
  if (!(fullStrong > 0) || !(lowStrong > 0)) return false;
  if (sum(full, 1 - strong) >= eighthsFullShare * fullStrong || sum(bass, 1 - strong) >= eighthsLowShare * lowStrong) {
    return false;
  }
  // The strong beats' balance of kick against backbeat, each band against its own mean.
  std::vector<double> d;
  double restStrong = sum(rest, strong);
  if (!(restStrong > 0)) return false;
  for (std::size_t i = strong; i < beats.size(); i += 2) d.push_back(bass[i] / lowStrong - rest[i] / restStrong);
  double mean = 0;
  for (double v : d) mean += v;
  mean /= static_cast<double>(d.size());
  double lag0 = 0;
  double lag1 = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    lag0 += (d[i] - mean) * (d[i] - mean);
    if (i + 1 < d.size()) lag1 += (d[i] - mean) * (d[i + 1] - mean);
  }
  if (!(lag0 > 0)) return false;
  const double n = static_cast<double>(d.size());
  return -(lag1 / (n - 1)) / (lag0 / n) > backbeatMin;
}

std::optional<ChordRhythm> chordRhythm(std::span<const ChromaVector> harmony, std::size_t places) {
  if (places < 2 || places > maxChordPlaces || places % 2 != 0 || harmony.size() < 2 * places + 1) {
    return std::nullopt;
  }
  std::array<double, maxChordPlaces> change{};
  std::array<int, maxChordPlaces> count{};
  for (std::size_t k = 1; k < harmony.size(); ++k) {
    change[k % places] += chromaDistance(harmony[k - 1], harmony[k]);
    ++count[k % places];
  }
  std::size_t most = 0;
  double all = 0;
  for (std::size_t p = 0; p < places; ++p) {
    change[p] /= count[p];
    all += change[p];
    if (change[p] > change[most]) most = p;
  }
  if (!(change[most] > 0)) return std::nullopt;
  return ChordRhythm{most, change[(most + places / 2) % places] / change[most],
                     (all - change[most]) / static_cast<double>(places - 1) / change[most]};
}

bool onSwungEighth(std::span<const float> env, double fps, std::span<const double> beats, double periodValues) {
  if (beats.empty() || !(periodValues > 0) || !(fps > 0)) return false;
  const double half = std::max(swingWindowBeats * periodValues, swingWindowMinSec * fps);
  const auto n = static_cast<double>(env.size());
  const auto peak = [&](double at) {
    const double lo = std::ceil(at - half);
    const double hi = std::floor(at + half);
    if (!(lo >= 0) || !(hi < n)) return -1.0;
    double best = 0;
    for (auto i = static_cast<std::size_t>(lo); i <= static_cast<std::size_t>(hi); ++i) {
      best = std::max(best, static_cast<double>(env[i]));
    }
    return best;
  };
  double on = 0;
  double third = 0;
  double halfway = 0;
  double twoThirds = 0;
  for (double b : beats) {
    const double values[] = {peak(b), peak(b + periodValues / 3), peak(b + periodValues / 2),
                             peak(b + 2 * periodValues / 3)};
    if (std::any_of(std::begin(values), std::end(values), [](double v) { return v < 0; })) return false;
    on += values[0];
    third += values[1];
    halfway += values[2];
    twoThirds += values[3];
  }
  return third > 0 && third >= swingShareMin * on && third >= swingOverOthers * halfway &&
         third >= swingOverOthers * twoThirds;
}

double beatLevel(std::span<const float> env, double fps, double bpm) {
  const std::size_t n = env.size();
  if (!(bpm > 0) || !std::isfinite(bpm) || !(fps > 0) || n < 16) return bpm;
  double sum = 0;
  for (float v : env) sum += v;
  const double mean = sum / static_cast<double>(n);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(env[i] - mean);
  const auto corr = [&](std::size_t lag) {
    double s = 0;
    for (std::size_t i = 0; i + lag < n; ++i) s += static_cast<double>(x[i]) * x[i + lag];
    return s / static_cast<double>(n - lag);
  };
  const double r0 = corr(0);
  if (!(r0 > 0)) return bpm;
  const double fpm = fps * 60.0;
  double best = bpm;
  double bestScore = -1;
  for (double rel : relatives) {
    const double c = bpm * rel;
    const double period = fpm / c;
    double s = 0;
    int used = 0;
    for (double m : multiples) {
      const double lag = m * period;
      const auto lo = static_cast<std::size_t>(std::max(1.0, std::floor(lag * (1 - lagSlack))));
      const auto hi = static_cast<std::size_t>(std::ceil(lag * (1 + lagSlack)));
      if (hi + 1 >= n) continue;
      double peak = -1e300;
      for (std::size_t l = lo; l <= hi; ++l) peak = std::max(peak, corr(l));
      s += peak / r0;
      ++used;
    }
    if (used == 0) continue;
    const double octaves = std::log2(c / priorCentreBpm) / priorWidthOctaves;
    double score = std::max(s / used, 0.0) * std::exp(-0.5 * octaves * octaves);
    if (rel == 1.0) score *= preferEstimate;
    if (score > bestScore) {
      bestScore = score;
      best = c;
    }
  }
  return best;
}

std::optional<double> harmonyChange(std::span<const ChromaVector> frames, double at, double cycleValues,
                                    double halfValues) {
  if (!(cycleValues > 0) || !(halfValues >= 1) || !std::isfinite(at)) return std::nullopt;
  const auto half = static_cast<std::size_t>(std::llround(halfValues));
  double sum = 0;
  int used = 0;
  for (double t = at; t >= halfValues; t -= cycleValues) {
    const auto mid = static_cast<std::size_t>(std::llround(t));
    if (mid < half || mid + half > frames.size()) continue;
    sum += chromaDistance(chromaMean(frames.subspan(mid - half, half)), chromaMean(frames.subspan(mid, half)));
    ++used;
  }
  if (used == 0) return std::nullopt;
  return sum / used;
}

}  // namespace ostinel
