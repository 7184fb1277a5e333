#include "analysis/chroma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/onsets.h"

namespace ostinel {
namespace {

std::vector<float> tones(std::initializer_list<double> hz, double rate, std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    double v = 0;
    for (double f : hz) v += std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / rate);
    x[i] = static_cast<float>(0.2 * v);
  }
  return x;
}

std::size_t strongest(const ChromaVector& c) {
  return static_cast<std::size_t>(std::max_element(c.begin(), c.end()) - c.begin());
}

struct ToneCase {
  double hz;
  double rate;
  std::size_t pitchClass;
};

class ChromaOfTone : public ::testing::TestWithParam<ToneCase> {};

// Through the detector: every frame has its profile, and a note lands on its own pitch class
// in whatever octave it sounds.
TEST_P(ChromaOfTone, TheDetectorsFramesCarryTheNotesPitchClass) {
  const ToneCase& c = GetParam();
  auto d = Onsets::create(c.rate);
  ASSERT_TRUE(d);
  const std::vector<float> v = d->push(tones({c.hz}, c.rate, 8192));
  ASSERT_EQ(d->chromaValues().size(), v.size());
  const ChromaVector& last = d->chromaValues().back();
  EXPECT_EQ(strongest(last), c.pitchClass);
  double others = 0;
  for (std::size_t i = 0; i < last.size(); ++i) {
    if (i != c.pitchClass) others = std::max(others, static_cast<double>(last[i]));
  }
  EXPECT_GT(last[c.pitchClass], 4 * others);
}

INSTANTIATE_TEST_SUITE_P(Notes, ChromaOfTone,
                         ::testing::Values(ToneCase{440.0, 44100, 9},    // A4
                                           ToneCase{261.63, 48000, 0},   // C4
                                           ToneCase{1174.66, 44100, 2},  // D6
                                           ToneCase{196.00, 96000, 7},   // G3, doubled hop
                                           ToneCase{311.13, 8000, 3}));  // D#4 at a low rate

TEST(Chroma, FoldsOnlyTheBinsFrom100HzTo2kHzThatExist) {
  EXPECT_EQ(Chroma(44100, 2048, {2, 1024}).bins(), (BinRange{5, 93}));
  // Bins the caller has no magnitudes for are left out, and so are the usable ends: a peak needs
  // both neighbours.
  EXPECT_EQ(Chroma(44100, 2048, {10, 50}).bins(), (BinRange{11, 49}));
  EXPECT_EQ(Chroma(44100, 2048, {200, 300}).bins(), (BinRange{}));
  // Too short a spectrum gives no harmony rather than a read past its end.
  const ChromaVector none = Chroma(44100, 2048, {2, 1024}).fold(std::vector<float>(50, 1.0f));
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](float v) { return v == 0; }));
}

TEST(ChromaDistance, SameHarmonyNearChangedFarFlatUnknown) {
  const ChromaVector cMajor{1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0};
  const ChromaVector cMajorLouder{3, 0, 0, 0, 3, 0, 0, 3, 0, 0, 0, 0.1f};
  const ChromaVector fSharpMajor{0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  const ChromaVector aMinor{1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
  const ChromaVector flat{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  EXPECT_NEAR(chromaDistance(cMajor, cMajor), 0, 1e-12);
  EXPECT_LT(chromaDistance(cMajor, cMajorLouder), 0.01);
  // A relative chord shares two notes: nearer than a chord with none in common.
  EXPECT_LT(chromaDistance(cMajor, aMinor), chromaDistance(cMajor, fSharpMajor));
  EXPECT_GT(chromaDistance(cMajor, fSharpMajor), 1.0);
  EXPECT_EQ(chromaDistance(cMajor, flat), 1.0);
  EXPECT_EQ(chromaDistance(ChromaVector{}, ChromaVector{}), 1.0);
}

TEST(ChromaMean, AveragesFramesAndIsZeroForNone) {
  const std::vector<ChromaVector> frames{{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
  const ChromaVector m = chromaMean(frames);
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[11], 3);
  EXPECT_EQ(chromaMean({}), ChromaVector{});
}

}  // namespace
}  // namespace ostinel
