/*
 * Holds log1pFloats to exact rounding: its results must equal the long double logarithm rounded to
 * float, not merely come near it. One test feeds sampled non-negative floats through it block by
 * block into one output vector and then compares element by element; the other covers infinity and
 * NaN.
 */
#include "analysis/log1p.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ostinel {
namespace {

float nearestLog1p(float x) { return static_cast<float>(std::log1p(static_cast<long double>(x))); }

TEST(Log1pFloats, IsTheNearestFloatAcrossTheWholeNonNegativeRange) {
  // Every 997th float from +0 to the largest finite one, in blocks of odd length.
  std::vector<float> in;
  // The bit patterns of non-negative floats rise with their values, so counting through them
  // reaches denormals and huge values alike; 0x7f800000 is +infinity, which the loop stops short
  // of.
  for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 997) {
    in.push_back(std::bit_cast<float>(bits));
  }
  for (float x : {0.0f, 1e-30f, 1.0e-9f, 0.41421354f, 0.41421357f, 1.0f, 49.999996f, 1e6f,
                  std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min()}) {
    in.push_back(x);
  }
  std::vector<float> out(in.size());
  constexpr std::size_t blockSamples = 1027;
  for (std::size_t at = 0; at < in.size(); at += blockSamples) {
    const std::size_t len = std::min(blockSamples, in.size() - at);
    log1pFloats({in.data() + at, len}, {out.data() + at, len});
  }
  int wrong = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (out[i] != nearestLog1p(in[i]) && ++wrong <= 5) {
      ADD_FAILURE() << "log1p(" << in[i] << ") = " << out[i] << ", nearest " << nearestLog1p(in[i]);
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Log1pFloats, PassesInfinityAndNaNThrough) {
  const std::vector<float> in{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0.0f};
  std::vector<float> out(3);
  log1pFloats(in, out);
  EXPECT_EQ(out[0], std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(out[1]));
  EXPECT_EQ(out[2], 0.0f);
}

}  // namespace
}  // namespace ostinel
