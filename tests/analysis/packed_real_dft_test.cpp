/*
 * Compares PackedRealDft with a transform summed directly in double precision, then exercises it
 * from several threads. A frame is copied into the plan's own input buffer before execute(), and
 * the results are read back through re(), im() and magnitudes(). The values expected are twice the
 * plain transform, with the Nyquist term stored where bin 0's imaginary part would be.
 */
#include "analysis/packed_real_dft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <thread>
#include <vector>

#include "tests/support/signals.h"

namespace ostinel {
namespace {

constexpr int frameSamples = 2048;

// X[k] = Σ f[m]·e^(−2πi·k·m/N) in double, straight from the definition.
std::vector<std::complex<double>> directDft(const std::vector<float>& f) {
  std::vector<double> c(frameSamples), s(frameSamples);
  for (int j = 0; j < frameSamples; ++j) {
    c[j] = std::cos(2.0 * std::numbers::pi * j / frameSamples);
    s[j] = std::sin(2.0 * std::numbers::pi * j / frameSamples);
  }
  std::vector<std::complex<double>> x(frameSamples / 2 + 1);
  for (int k = 0; k <= frameSamples / 2; ++k) {
    double re = 0, im = 0;
    for (int m = 0; m < frameSamples; ++m) {
      // The angle repeats after N steps, so the index wraps into the tables: k = 1024, m = 3 gives
      // 3072 % 2048 = 1024, where the cosine is -1. The largest product, 1024 · 2047, fits an int.
      const int j = (k * m) % frameSamples;
      re += f[m] * c[j];
      im -= f[m] * s[j];
    }
    x[k] = {re, im};
  }
  return x;
}

TEST(PackedRealDft, MatchesTwiceTheDirectTransformInPackedLayout) {
  auto dft = PackedRealDft::create(frameSamples);
  ASSERT_TRUE(dft);
  std::vector<float> frame = test::noise(static_cast<std::size_t>(frameSamples), 7);
  frame[0] = 3.0f;  // a distinct DC term
  std::copy(frame.begin(), frame.end(), dft->input().begin());
  dft->execute();
  const auto x = directDft(frame);

  constexpr double tolerance = 2e-4;  // float transform of values around ±1, sums of ~50
  EXPECT_NEAR(dft->re(0), 2.0 * x[0].real(), tolerance);
  EXPECT_NEAR(dft->im(0), 2.0 * x[frameSamples / 2].real(), tolerance);
  for (int k = 1; k < frameSamples / 2; ++k) {
    ASSERT_NEAR(dft->re(k), 2.0 * x[k].real(), tolerance) << "bin " << k;
    ASSERT_NEAR(dft->im(k), 2.0 * x[k].imag(), tolerance) << "bin " << k;
  }

  std::vector<float> mag(frameSamples / 2);
  dft->magnitudes(0, frameSamples / 2, mag);
  EXPECT_NEAR(mag[0], std::abs(2.0 * x[0].real()), tolerance);  // DC alone, no Nyquist
  for (int k = 1; k < frameSamples / 2; ++k) {
    ASSERT_NEAR(mag[k], 2.0 * std::abs(x[k]), tolerance) << "bin " << k;
  }
}

TEST(PackedRealDft, PlansAreMadeAndReleasedFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  // One int per thread, so no two threads write the same object; the packed bits of a vector<bool>
  // would share storage. An entry stays 0 if create() fails in its thread.
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&ok, t] {
      for (int i = 0; i < 20; ++i) {
        auto dft = PackedRealDft::create(frameSamples);
        if (!dft) return;
        dft->input()[1] = 1.0f;
        dft->execute();
      }
      ok[t] = 1;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(4, 1));
}

}  // namespace
}  // namespace ostinel
