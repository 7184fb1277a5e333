#include "analysis/tempo_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace ostinel {
namespace {

struct Harmonic {
  double multiple;  // of the beat period
  double weight;
};
constexpr std::array<Harmonic, 5> harmonics{{{1.0, 1.0}, {2.0, 1.0}, {4.0, 1.0}, {8.0, 0.8}, {0.5, 0.35}}};

// Enough doublings or halvings to cross the whole double range.
constexpr int maxOctaveSteps = 2200;

// r[l] = Σ x[i]·x[i+l] over i = 0 … n−1−l for l = 0 … count−1, each a float sum in increasing
// i. Blocks of 32 lags run side by side, one vector lane per lag, so the work vectorises while
// every lag still adds its own terms one by one in index order.
using Floats4 = float __attribute__((vector_size(16)));
constexpr std::size_t vectorsPerBlock = 8;
constexpr std::size_t lagsPerBlock = 4 * vectorsPerBlock;

std::vector<double> autocorrelation(const std::vector<float>& xs, std::size_t count) {
  const std::size_t n = xs.size();
  const float* x = xs.data();
  std::vector<double> r(count);
  for (std::size_t l0 = 0; l0 < count; l0 += lagsPerBlock) {
    std::array<Floats4, vectorsPerBlock> acc{};
    // Terms every lane of the block has: i + l0 + lagsPerBlock − 1 ≤ n − 1.
    const std::size_t common = n >= l0 + lagsPerBlock ? n - l0 - lagsPerBlock + 1 : 0;
    for (std::size_t i = 0; i < common; ++i) {
      const float xi = x[i];
      const Floats4 xv = {xi, xi, xi, xi};
      const float* y = x + i + l0;
      for (std::size_t q = 0; q < vectorsPerBlock; ++q) {
        Floats4 yv;
        std::memcpy(&yv, y + 4 * q, sizeof yv);
        acc[q] += xv * yv;
      }
    }
    const std::size_t lanes = std::min(lagsPerBlock, count - l0);
    for (std::size_t j = 0; j < lanes; ++j) {
      float a = acc[j / 4][j % 4];
      for (std::size_t i = common; i + l0 + j < n; ++i) a += x[i] * x[i + l0 + j];
      r[l0 + j] = a;
    }
  }
  return r;
}

}  // namespace

double fold(double bpm, double loBpm) {
  // The step bounds keep a caller's zero, infinity or NaN from looping forever.
  for (int step = 0; step < maxOctaveSteps && bpm < loBpm; ++step) bpm = bpm + bpm;
  const double hi = loBpm + loBpm;
  for (int step = 0; step < maxOctaveSteps && bpm >= hi; ++step) bpm = bpm * 0.5;
  return bpm;
}

TempoEstimate estimate(std::span<const float> env, double fps, double loBpm) {
  const std::size_t n = env.size();
  if (n < 2 || !std::isfinite(fps) || !(fps > 0) || !std::isfinite(loBpm) || !(loBpm > 0)) {
    return {};
  }

  // Centre. The mean's sum runs in double and is rounded once, so that an envelope of
  // equal values centres to exact zeros.
  double sum = 0.0;
  for (float v : env) sum += v;
  const auto mean = static_cast<float>(sum / static_cast<double>(n));
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = env[i] - mean;

  // Flat test. A non-finite envelope has no tempo either.
  float sumSq = 0.0f;
  for (float v : x) sumSq += v * v;
  const float rms = std::sqrt(sumSq / static_cast<float>(n));
  if (!(rms >= 1e-6f) || !std::isfinite(rms)) return {};

  // Lags up to a little beyond eight beats of the slowest tempo, or n − 1.
  const double fpm = fps * 60.0;
  const double lagLimit = std::min(std::trunc((fpm / loBpm) * 8.0) + 2.0, static_cast<double>(n - 2));
  const auto count = static_cast<std::size_t>(lagLimit) + 2;
  std::vector<double> r = autocorrelation(x, count);
  const double r0 = r[0];
  for (double& v : r) v /= r0;

  // Candidate grid by repeated addition, as the scores' positions depend on its rounding.
  std::vector<double> cands;
  const double top = 2.0 * loBpm;
  for (double c = loBpm; c < top;) {
    cands.push_back(c);
    const double next = c + 0.1;
    if (next == c) break;
    c = next;
  }

  const double lastLag = static_cast<double>(n - 1);
  std::vector<double> scores(cands.size());
  for (std::size_t j = 0; j < cands.size(); ++j) {
    const double period = fpm / cands[j];
    double s = 0.0;
    for (const Harmonic& h : harmonics) {
      const double lag = h.multiple * period;
      if (!(lag < lastLag)) continue;
      const auto i = static_cast<std::size_t>(lag);
      const double f = lag - static_cast<double>(i);
      const double a = i + 1 < count ? (1.0 - f) * r[i] + f * r[i + 1] : 0.0;
      s = s + h.weight * a;
    }
    scores[j] = s;
  }

  // First highest wins: ties go to the slower tempo.
  std::size_t b = 0;
  for (std::size_t j = 1; j < scores.size(); ++j) {
    if (scores[j] > scores[b]) b = j;
  }

  double delta = 0.0;
  if (b > 0 && b + 1 < scores.size()) {
    const double y0 = scores[b - 1];
    const double y1 = scores[b];
    const double y2 = scores[b + 1];
    const double d = (y0 - 2.0 * y1) + y2;
    if (d != 0.0) delta = (y0 - y2) * 0.5 / d;
  }
  delta = std::clamp(delta, -0.5, 0.5);
  const double tempo = cands[b] + 0.1 * delta;

  const std::size_t m = scores.size();
  std::vector<double> sorted = scores;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(m / 2), sorted.end());
  const double median = sorted[m / 2];
  double total = 0.0;
  for (double s : scores) total += s;
  const double avg = total / static_cast<double>(m);
  double dev = 0.0;
  for (double s : scores) dev += (s - avg) * (s - avg);
  const double sd = std::sqrt(dev / static_cast<double>(m));
  const double confidence = (scores[b] - median) / (sd + 1e-9);

  return {fold(tempo, loBpm), confidence};
}

}  // namespace ostinel
