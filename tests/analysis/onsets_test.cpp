#include "analysis/onsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "tests/support/signals.h"

namespace ostinel {
namespace {

std::unique_ptr<Onsets> make(double rate) {
  auto d = Onsets::create(rate);
  EXPECT_TRUE(d) << "rate " << rate;
  return d;
}

using test::noise;

double hann(int i) { return 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / 2048.0)); }

struct BandCase {
  double rate;
  int hop;
  double fps;
  BinRange low;
  BinRange mid;
};

class OnsetsBands : public ::testing::TestWithParam<BandCase> {};

TEST_P(OnsetsBands, HopFpsAndBandsFollowTheRate) {
  const BandCase& c = GetParam();
  auto d = make(c.rate);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->n(), 2048);
  EXPECT_EQ(d->rate(), c.rate);
  EXPECT_EQ(d->hop(), c.hop);
  EXPECT_EQ(d->fps(), c.fps);
  EXPECT_EQ(d->lowBins(), c.low);
  EXPECT_EQ(d->midBins(), c.mid);
}

INSTANTIATE_TEST_SUITE_P(Rates, OnsetsBands,
                         ::testing::Values(BandCase{44100, 256, 172.265625, {1, 8}, {8, 233}},
                                           BandCase{48000, 256, 187.5, {1, 7}, {7, 214}},
                                           BandCase{22050, 256, 86.1328125, {3, 15}, {15, 465}},
                                           BandCase{88200, 512, 172.265625, {0, 4}, {4, 117}},
                                           BandCase{96000, 512, 187.5, {0, 4}, {4, 107}},
                                           // The hop switch is strictly above 60 kHz.
                                           BandCase{60000, 256, 234.375, {1, 6}, {6, 171}},
                                           BandCase{60001, 512, 60001.0 / 512, {1, 6}, {6, 171}},
                                           // At 10 kHz and below the main band is clamped to end at bin 1023.
                                           BandCase{10001, 256, 10001.0 / 256, {7, 33}, {33, 1024}},
                                           BandCase{10000, 256, 39.0625, {7, 33}, {33, 1024}},
                                           BandCase{8000, 256, 31.25, {8, 41}, {41, 1024}},
                                           // So low that even the bass band runs out of bins.
                                           BandCase{200, 256, 0.78125, {358, 1024}, {1024, 1024}}));

TEST(Onsets, RefusesRatesThatAreNotFiniteAndPositive) {
  for (double rate :
       {0.0, -44100.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(Onsets::create(rate)) << rate;
  }
}

TEST(Onsets, ClampedBandsStillAnalyse) {
  for (double rate : {8000.0, 200.0}) {
    auto d = make(rate);
    const auto out = d->push(noise(4096, 3));
    ASSERT_EQ(out.size(), 16u);
    for (float v : out) EXPECT_TRUE(std::isfinite(v) && v >= 0.0f) << rate;
  }
}

struct BlockCase {
  double rate;
  std::vector<std::size_t> blocks;
  std::vector<std::size_t> counts;  // values returned by each push
  std::size_t pendingAfter;
};

TEST(Onsets, ReturnsOneValuePerHopAndKeepsTheRemainderPending) {
  const std::vector<BlockCase> cases{
      {44100, {0}, {0}, 0},    {44100, {100, 100, 100}, {0, 0, 1}, 44},
      {44100, {2048}, {8}, 0}, {44100, {255, 1, 0, 513}, {0, 1, 0, 2}, 1},
      {96000, {2048}, {4}, 0}, {96000, {511, 1}, {0, 1}, 0},
  };
  for (const auto& c : cases) {
    auto d = make(c.rate);
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      const std::vector<float> block(c.blocks[i], 0.25f);
      EXPECT_EQ(d->push(block).size(), c.counts[i]) << c.rate << " block " << i;
    }
    EXPECT_EQ(d->pendingCount(), c.pendingAfter) << c.rate;
  }
}

TEST(Onsets, FirstValueIsZeroAndSilenceStaysZero) {
  auto loud = make(44100);
  const auto first = loud->push(noise(2048, 11));
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(first[0], 0.0f);
  EXPECT_GT(first[1], 0.0f);

  auto quiet = make(48000);
  const std::vector<float> zeros(777, 0.0f);
  std::size_t frames = 0;
  for (int i = 0; i < 20; ++i) {
    for (float v : quiet->push(zeros)) {
      EXPECT_EQ(v, 0.0f);
      ++frames;
    }
  }
  EXPECT_EQ(frames, 20u * 777u / 256u);
}

// A click's spectrum is flat: every bin's compressed magnitude rises by the same amount as the
// window under the click grows, so a frame's value is (2·bass bins + 0.5·main bins) · rise.
class OnsetsClick : public ::testing::TestWithParam<double> {};

TEST_P(OnsetsClick, RisesCountTwiceInTheBassAndHalfInTheMainBand) {
  auto d = make(GetParam());
  const int hop = d->hop();
  d->push(std::vector<float>(2048, 0.0f));
  std::vector<float> block(static_cast<std::size_t>(hop), 0.0f);
  block.back() = 1.0f;  // enters buf at its last position
  std::vector<float> values = d->push(block);
  block.back() = 0.0f;
  for (int i = 0; i < 2048 / hop + 1; ++i) {
    const auto more = d->push(block);
    values.insert(values.end(), more.begin(), more.end());
  }

  const double perRise = 2.0 * (d->lowBins().end - d->lowBins().begin) + 0.5 * (d->midBins().end - d->midBins().begin);
  double before = 0.0;  // compressed magnitude of every band bin in the previous frame
  int positives = 0;
  for (std::size_t j = 0; j < values.size(); ++j) {
    const int pos = 2047 - static_cast<int>(j) * hop;
    const double now = pos >= 0 ? std::log1p(100.0 * hann(pos)) : 0.0;
    const double expected = perRise * std::max(0.0, now - before);
    if (expected > 0) {
      ++positives;
      EXPECT_NEAR(values[j], expected, 1e-4 * expected) << "frame " << j;
    } else {
      EXPECT_EQ(values[j], 0.0f) << "frame " << j;
    }
    before = now;
  }
  EXPECT_EQ(positives, hop == 256 ? 5 : 3);  // until the click passes the window's middle
}

// 96 kHz puts the DC bin into the bass band.
INSTANTIATE_TEST_SUITE_P(Rates, OnsetsClick, ::testing::Values(44100.0, 48000.0, 96000.0));

// The whole detector against the definition in double precision: direct DFT of each windowed
// frame, packed values twice the transform, log1p(50·|·|), rectified band sums; the bass band's
// own sum beside them.
TEST(Onsets, MatchesADirectDoublePrecisionReferenceOnNoise) {
  for (double rate : {44100.0, 96000.0}) {
    auto d = make(rate);
    const int hop = d->hop();
    std::vector<float> signal = noise(2048 + 6 * 512 + 100, 5);
    for (std::size_t i = 0; i < signal.size(); ++i) {
      signal[i] *= static_cast<float>(1.0 + std::sin(static_cast<double>(i) * 0.003));  // uneven level
    }
    std::vector<float> got;
    std::vector<float> bass;
    for (std::size_t at = 0; at < signal.size(); at += 333) {
      const std::size_t len = std::min<std::size_t>(333, signal.size() - at);
      const auto v = d->push(std::span<const float>(signal).subspan(at, len));
      got.insert(got.end(), v.begin(), v.end());
      bass.insert(bass.end(), d->bassValues().begin(), d->bassValues().end());
    }
    ASSERT_EQ(got.size(), signal.size() / static_cast<std::size_t>(hop));
    ASSERT_EQ(bass.size(), got.size());

    const int top = d->midBins().end;
    std::vector<double> prev(static_cast<std::size_t>(top));
    for (std::size_t j = 0; j < got.size(); ++j) {
      // Frame j ends with sample (j + 1)·hop − 1; samples before the start are zeros.
      const long end = static_cast<long>((j + 1) * static_cast<std::size_t>(hop));
      std::vector<double> f(2048);
      for (int i = 0; i < 2048; ++i) {
        const long at = end - 2048 + i;
        f[i] = at >= 0 ? static_cast<double>(signal[static_cast<std::size_t>(at)]) * hann(i) : 0.0;
      }
      std::vector<double> m(static_cast<std::size_t>(top));
      for (int k = d->lowBins().begin; k < top; ++k) {
        double re = 0, im = 0;
        for (int i = 0; i < 2048; ++i) {
          const double a = 2.0 * std::numbers::pi * static_cast<double>((k * i) % 2048) / 2048.0;
          re += f[i] * std::cos(a);
          im -= f[i] * std::sin(a);
        }
        m[k] = std::log1p(50.0 * (k == 0 ? std::abs(2 * re) : 2 * std::hypot(re, im)));
      }
      double low = 0, mid = 0;
      for (int k = d->lowBins().begin; k < d->lowBins().end; ++k) low += std::max(0.0, m[k] - prev[k]);
      for (int k = d->midBins().begin; k < top; ++k) mid += std::max(0.0, m[k] - prev[k]);
      const double expected = j == 0 ? 0.0 : 2 * low + 0.5 * mid;
      EXPECT_NEAR(got[j], expected, 1e-4 * expected + 1e-6) << rate << " frame " << j;
      const double expectedBass = j == 0 ? 0.0 : low;
      EXPECT_NEAR(bass[j], expectedBass, 1e-4 * expectedBass + 1e-6) << rate << " bass, frame " << j;
      prev = m;
    }
  }
}

// Values of one detector over the whole stream, pushed in uneven pieces (some splitting a hop).
std::vector<float> inPieces(double rate, const std::vector<float>& stream) {
  auto d = make(rate);
  std::vector<float> out;
  std::size_t at = 0;
  for (std::size_t piece = 1; at < stream.size(); piece = piece * 7 % 3001 + 1) {
    const std::size_t n = std::min(piece, stream.size() - at);
    const auto v = d->push(std::span(stream).subspan(at, n));
    out.insert(out.end(), v.begin(), v.end());
    at += n;
  }
  return out;
}

TEST(Onsets, ResumedDetectorsContinueAStreamBitForBit) {
  for (double rate : {44100.0, 96000.0}) {
    SCOPED_TRACE(rate);
    const std::vector<float> stream = noise(40000, 5);
    auto whole = make(rate);
    const std::vector<float> once = whole->push(stream);
    EXPECT_EQ(inPieces(rate, stream), once);

    // Cut at hop boundaries, one before a full frame of history exists; each part resumed from
    // the samples before it by another detector.
    const auto hop = static_cast<std::size_t>(whole->hop());
    const std::vector<std::size_t> cuts = {0, 3 * hop, 20 * hop, 21 * hop, 60 * hop, stream.size()};
    std::vector<float> joined;
    auto part = make(rate);
    part->push(noise(3000, 9));  // state left from other work must not matter
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const std::size_t from = cuts[i];
      const std::size_t keep = std::min<std::size_t>(from, 2048);
      part->resume(std::span(stream).subspan(from - keep, keep));
      const auto v = part->push(std::span(stream).subspan(from, cuts[i + 1] - from));
      joined.insert(joined.end(), v.begin(), v.end());
    }
    EXPECT_EQ(joined, once);
  }
}

}  // namespace
}  // namespace ostinel
