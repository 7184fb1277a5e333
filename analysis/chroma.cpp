#include "analysis/chroma.h"

#include <algorithm>
#include <cmath>

namespace ostinel {
namespace {

constexpr double referenceHz = 440.0;
constexpr int referenceMidi = 69;  // A4
constexpr int semitonesPerOctave = 12;

}  // namespace

Chroma::Chroma(double rateHz, int frameSamples, BinRange usable) {
  if (!(rateHz > 0) || frameSamples <= 0) return;
  binHz_ = rateHz / frameSamples;
  const int begin = std::max({usable.begin + 1, static_cast<int>(std::ceil(fromHz / binHz_)), 1});
  const int end = std::min({usable.end - 1, static_cast<int>(std::floor(toHz / binHz_)) + 1, frameSamples / 2 - 1});
  if (begin < end) bins_ = {begin, end};
}

ChromaVector Chroma::fold(std::span<const float> mag) const {
  ChromaVector out{};
  if (bins_.begin >= bins_.end || mag.size() <= static_cast<std::size_t>(bins_.end)) return out;
  for (int k = bins_.begin; k < bins_.end; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const float a = mag[i - 1];
    const float b = mag[i];
    const float c = mag[i + 1];
    if (!(b > a) || !(b >= c)) continue;
    // The parabola through the three bins puts the peak within half a bin of k.
    const double curve = static_cast<double>(a) - 2.0 * b + c;
    const double offset = curve < 0 ? 0.5 * (a - c) / curve : 0.0;
    const double hz = (k + offset) * binHz_;
    const long note = std::lround(semitonesPerOctave * std::log2(hz / referenceHz)) + referenceMidi;
    out[static_cast<std::size_t>(((note % semitonesPerOctave) + semitonesPerOctave) % semitonesPerOctave)] += b * b;
  }
  return out;
}

double chromaDistance(const ChromaVector& a, const ChromaVector& b) {
  double ma = 0;
  double mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= static_cast<double>(a.size());
  mb /= static_cast<double>(b.size());
  double ab = 0;
  double aa = 0;
  double bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double x = a[i] - ma;
    const double y = b[i] - mb;
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  if (!(aa > 0) || !(bb > 0)) return 1.0;
  return 1.0 - ab / std::sqrt(aa * bb);
}

ChromaVector chromaMean(std::span<const ChromaVector> frames) {
  ChromaVector out{};
  if (frames.empty()) return out;
  for (const ChromaVector& f : frames) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] += f[i];
  }
  for (float& v : out) v /= static_cast<float>(frames.size());
  return out;
}

}  // namespace ostinel
