#pragma once
// ln(1 + x) over arrays of floats, rounded to single precision, in a form the compiler vectorises.

#include <span>

namespace ostinel {

/// Writes ln(1 + x[i]) to out[i] for x[i] ≥ 0 (also +inf and NaN, passed through), as the
/// nearest float to the exact value (computed in double; glibc's scalar log1pf is up to 1 ulp off
/// and several times slower). `out` holds at least x.size() values and does not overlap `x`.
void log1pFloats(std::span<const float> x, std::span<float> out);

}  // namespace ostinel
