/*
 * Checks fold() and estimate(), which turn an onset envelope into a tempo within one octave and a
 * confidence. Impulse trains of known period, flat, non-finite and tied envelopes pin single
 * behaviours. A plain reimplementation then serves as the reference for noisy envelopes of many
 * lengths, and the two must agree to the last bit, so the order and precision of the arithmetic in
 * plainEstimate() are part of what is tested.
 */
#include "analysis/tempo_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace ostinel {
namespace {

constexpr double envelopeFps = 172.265625;  // 44.1 kHz at hop 256
constexpr double lowestBpm = 96.0;

std::vector<float> impulseTrain(std::size_t n, std::size_t period) {
  std::vector<float> env(n, 0.0f);
  for (std::size_t i = 0; i < n; i += period) env[i] = 1.0f;
  return env;
}

TEST(Fold, MovesByWholeOctavesIntoTheRange) {
  struct Case {
    double bpm, expected;
  };
  // The range is half open, [96, 192): 96 stays, while 192 is halved to 96. Equality is exact
  // because doubling and halving only change the exponent.
  for (const Case& c : {Case{60, 120}, Case{200, 100}, Case{96, 96}, Case{192, 96}, Case{191.9, 191.9}, Case{30, 120},
                        Case{800, 100}}) {
    EXPECT_EQ(fold(c.bpm, lowestBpm), c.expected) << c.bpm;
  }
}

TEST(Fold, ReturnsForValuesOutsideItsDomain) {
  // Doubling 0 or halving infinity never reaches the range, so a fold that simply looped until it
  // did would not return.
  EXPECT_EQ(fold(0.0, lowestBpm), 0.0);
  EXPECT_EQ(fold(std::numeric_limits<double>::infinity(), lowestBpm), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(fold(std::numeric_limits<double>::quiet_NaN(), lowestBpm)));
}

struct TrainCase {
  std::size_t period;
  double bpm;
};

class EstimateTrain : public ::testing::TestWithParam<TrainCase> {};

TEST_P(EstimateTrain, FindsTheTempoOfAnImpulseTrainFoldedIntoTheRange) {
  const auto [period, bpm] = GetParam();
  const TempoEstimate e = estimate(impulseTrain(2067, period), envelopeFps, lowestBpm);
  ASSERT_TRUE(e.bpm);
  EXPECT_NEAR(*e.bpm, bpm, 0.01);
  EXPECT_GT(e.confidence, 12.0);
  EXPECT_LT(e.confidence, 16.0);
}

// Period 86 is 120.19 BPM; period 129 is 80.12 BPM, folded up an octave.
INSTANTIATE_TEST_SUITE_P(Periods, EstimateTrain, ::testing::Values(TrainCase{86, 120.19}, TrainCase{129, 160.24}));

TEST(Estimate, EqualValuesAreFlat) {
  // A float running sum of 2067 × 0.37 would centre to small non-zero values.
  for (float level : {0.37f, 1.0f, 100.0f, 0.0f}) {
    const TempoEstimate e = estimate(std::vector<float>(2067, level), envelopeFps, lowestBpm);
    EXPECT_FALSE(e.bpm) << level;
    EXPECT_EQ(e.confidence, 0.0) << level;
  }
}

TEST(Estimate, NonFiniteEnvelopeGivesNoTempo) {
  std::vector<float> env = impulseTrain(2067, 86);
  env[100] = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(estimate(env, envelopeFps, lowestBpm).bpm);
  env[100] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(estimate(env, envelopeFps, lowestBpm).bpm);
}

TEST(Estimate, TiesGoToTheSlowerTempoWithoutRefinement) {
  // Zero mean and zero autocorrelation beyond lag 1: every candidate scores exactly 0.
  std::vector<float> env(2067, 0.0f);
  // These two samples give an autocorrelation of 2 at lag 0 and -1 at lag 1. The shortest lag
  // scored, half a beat just below 192 BPM, is about 27 frames, so the -1 is never picked up.
  env[0] = 1.0f;
  env[1] = -1.0f;
  const TempoEstimate e = estimate(env, envelopeFps, lowestBpm);
  ASSERT_TRUE(e.bpm);
  EXPECT_EQ(*e.bpm, lowestBpm);
  EXPECT_EQ(e.confidence, 0.0);
}

// The estimator written out plainly, one float dot product per lag in index order.
TempoEstimate plainEstimate(const std::vector<float>& env, double fps, double lo) {
  const std::size_t n = env.size();
  double sum = 0;
  for (float v : env) sum += v;
  const auto mean = static_cast<float>(sum / static_cast<double>(n));
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = env[i] - mean;
  float sq = 0;
  for (float v : x) sq += v * v;
  if (std::sqrt(sq / static_cast<float>(n)) < 1e-6f) return {};
  const double fpm = fps * 60;
  // Eight beats at the slowest tempo plus a margin: 10335.9 / 96 · 8 gives 861, plus 2 is 863.
  // Short envelopes cap it at n - 2, so r below has at most n entries and its last lag still
  // overlaps one sample.
  const long lagMax = std::min(static_cast<long>(fpm / lo * 8) + 2, static_cast<long>(n) - 2);
  std::vector<double> r(static_cast<std::size_t>(lagMax + 2));
  for (std::size_t l = 0; l < r.size(); ++l) {
    float dot = 0;
    for (std::size_t i = 0; i + l < n; ++i) dot += x[i] * x[i + l];
    r[l] = dot;
  }
  const double r0 = r[0];
  for (double& v : r) v /= r0;
  std::vector<double> cands;
  // Repeated addition carries its rounding along, so lo + j · 0.1 would give slightly different
  // candidates and could break the exact comparison.
  for (double c = lo; c < 2 * lo; c += 0.1) cands.push_back(c);
  // Rows are a multiple of the beat's lag and its weight: one, two and four beats count fully,
  // eight beats and half a beat less.
  const double table[5][2] = {{1, 1}, {2, 1}, {4, 1}, {8, 0.8}, {0.5, 0.35}};
  std::vector<double> s(cands.size());
  for (std::size_t j = 0; j < cands.size(); ++j) {
    for (const auto& row : table) {
      const double lag = row[0] * (fpm / cands[j]);
      if (lag >= static_cast<double>(n - 1)) continue;
      const auto i = static_cast<std::size_t>(lag);
      const double f = lag - static_cast<double>(i);
      s[j] += row[1] * (i + 1 < r.size() ? (1 - f) * r[i] + f * r[i + 1] : 0.0);
    }
  }
  std::size_t b = 0;
  for (std::size_t j = 1; j < s.size(); ++j) {
    // A strict comparison keeps the first of equal scores, which is the slowest candidate.
    if (s[j] > s[b]) b = j;
  }
  double delta = 0;
  if (b > 0 && b + 1 < s.size()) {
    const double d = (s[b - 1] - 2 * s[b]) + s[b + 1];
    // Vertex of the parabola through the best score and its neighbours. Scores 1, 3, 2 give d = -3
    // and delta = 1/6 of a step, about 0.017 BPM upwards.
    if (d != 0) delta = (s[b - 1] - s[b + 1]) * 0.5 / d;
  }
  delta = std::clamp(delta, -0.5, 0.5);
  std::vector<double> sorted = s;
  std::sort(sorted.begin(), sorted.end());
  double mu = 0;
  for (double v : s) mu += v;
  mu /= static_cast<double>(s.size());
  double var = 0;
  for (double v : s) var += (v - mu) * (v - mu);
  const double sd = std::sqrt(var / static_cast<double>(s.size()));
  // Confidence is the best score's height above the upper median in standard deviations; the 1e-9
  // keeps equal scores at 0 instead of 0 / 0.
  return {fold(cands[b] + 0.1 * delta, lo), (s[b] - sorted[s.size() / 2]) / (sd + 1e-9)};
}

TEST(Estimate, AgreesExactlyWithThePlainComputation) {
  // Lengths exercise every lag-block tail, including envelopes shorter than the lag range.
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> noise(0.0f, 1.0f);
  // At lengths 2 to 4 even the shortest lag lies past the end, so all candidates score 0 and the
  // answer is 96 BPM with confidence 0.
  for (std::size_t n : {2067u, 1034u, 700u, 97u, 33u, 17u, 4u, 3u, 2u}) {
    for (double fps : {envelopeFps, 187.5, 86.1328125}) {
      std::vector<float> env(n);
      for (std::size_t i = 0; i < n; ++i) env[i] = noise(gen) + (i % 93 < 3 ? 4.0f : 0.0f);
      const TempoEstimate want = plainEstimate(env, fps, lowestBpm);
      const TempoEstimate got = estimate(env, fps, lowestBpm);
      ASSERT_EQ(got.bpm.has_value(), want.bpm.has_value()) << n;
      if (!want.bpm) continue;
      EXPECT_EQ(*got.bpm, *want.bpm) << n << " at " << fps;
      EXPECT_EQ(got.confidence, want.confidence) << n << " at " << fps;
      EXPECT_GE(*got.bpm, lowestBpm);
      EXPECT_LT(*got.bpm, 2 * lowestBpm);
      EXPECT_GE(got.confidence, 0.0);
    }
  }
}

}  // namespace
}  // namespace ostinel
