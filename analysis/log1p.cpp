#include "analysis/log1p.h"

#include <bit>
#include <cfloat>
#include <cstdint>

namespace ostinel {
namespace {

// log(m) = 2s + s·R(s²) with s = (m − 1)/(m + 1): the classic minimax coefficients for
// |s| ≤ 0.1716, error below 2^-58, far inside what a correctly rounded float needs.
constexpr double lg1 = 6.666666666666735130e-01;
constexpr double lg2 = 3.999999999940941908e-01;
constexpr double lg3 = 2.857142874366239149e-01;
constexpr double lg4 = 2.222219843214978396e-01;
constexpr double lg5 = 1.818357216161805012e-01;
constexpr double lg6 = 1.531383769920937332e-01;
constexpr double lg7 = 1.479819860511658591e-01;
constexpr double ln2 = 6.93147180559945286227e-01;

// Branch-free so that the loop below vectorises (selects become blends).
[[gnu::always_inline]] inline float log1pOne(float xf) {
  const double x = xf;
  // Split 1 + x = 2^k · m with m in [sqrt(1/2), sqrt(2)). For x ≥ 0.41 the sum is exact.
  const double u = 1.0 + x;
  const std::uint64_t t = std::bit_cast<std::uint64_t>(u) + 0x00095f619980c433ULL;
  const double m = std::bit_cast<double>((t & 0x000fffffffffffffULL) + 0x3fe6a09e667f3bcdULL);
  const double k = std::bit_cast<double>((t >> 52) | 0x4330000000000000ULL) - 4503599627371519.0;
  // With k = 0 take s = x / (2 + x) from x itself: 1 + x may have lost x's low bits.
  const bool small = k == 0.0;
  const double num = small ? x : m - 1.0;
  const double den = small ? x + 2.0 : m + 1.0;
  const double s = num / den;
  const double z = s * s;
  const double r = z * (lg1 + z * (lg2 + z * (lg3 + z * (lg4 + z * (lg5 + z * (lg6 + z * lg7))))));
  const float result = static_cast<float>(k * ln2 + (2.0 * s + s * r));
  return xf <= FLT_MAX ? result : xf;
}

[[gnu::always_inline]] inline void log1pLoop(const float* __restrict in, float* __restrict o, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) o[i] = log1pOne(in[i]);
}

// The same operations in wider vectors where the processor has them: every lane rounds as in
// the narrow form, so the values do not depend on the processor. Chosen at the first call
// rather than by the loader, which sanitizer runtimes do not allow.
[[gnu::target("avx512f")]] void log1pAvx512(const float* in, float* o, std::size_t count) { log1pLoop(in, o, count); }
[[gnu::target("avx2")]] void log1pAvx2(const float* in, float* o, std::size_t count) { log1pLoop(in, o, count); }
void log1pPlain(const float* in, float* o, std::size_t count) { log1pLoop(in, o, count); }

using Log1pLoop = void (*)(const float*, float*, std::size_t);
Log1pLoop pickLoop() {
  if (__builtin_cpu_supports("avx512f")) return log1pAvx512;
  if (__builtin_cpu_supports("avx2")) return log1pAvx2;
  return log1pPlain;
}

}  // namespace

void log1pFloats(std::span<const float> x, std::span<float> out) {
  static const Log1pLoop loop = pickLoop();
  loop(x.data(), out.data(), x.size());
}
}  // namespace ostinel
