/*
 * Turns a frame's magnitude spectrum into a twelve-value pitch-class profile and compares or
 * averages such profiles. Construction does the logarithms once, filling a table of pitch classes
 * at sub-bin steps; folding then finds spectral peaks, refines each position between bins and
 * looks up its class. A default or rejected setup keeps the bin range empty, and folding checks
 * that before it touches the table.
 */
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
  const double binHz = rateHz / frameSamples;
  // One bin is held back at each end because a peak test reads both neighbours. At 44100 Hz and
  // 2048 samples a bin is about 21.5 Hz, so with a wide usable range the folded bins are [5, 93).
  const int begin = std::max({usable.begin + 1, static_cast<int>(std::ceil(fromHz / binHz)), 1});
  const int end = std::min({usable.end - 1, static_cast<int>(std::floor(toHz / binHz)) + 1, frameSamples / 2 - 1});
  if (begin >= end) return;
  bins_ = {begin, end};
  // A log per table entry here, none per peak in fold.
  pitchClass_.resize(static_cast<std::size_t>((end - begin) * stepsPerBin + 1));
  for (std::size_t j = 0; j < pitchClass_.size(); ++j) {
    const double bin = begin - 0.5 + static_cast<double>(j) / stepsPerBin;
    const long note = std::lround(semitonesPerOctave * std::log2(bin * binHz / referenceHz)) + referenceMidi;
    // Note 69 (440 Hz) gives 69 % 12 = 9, which is A when C is 0.
    pitchClass_[j] =
        static_cast<unsigned char>(((note % semitonesPerOctave) + semitonesPerOctave) % semitonesPerOctave);
  }
}

ChromaVector Chroma::fold(std::span<const float> mag) const {
  ChromaVector out{};
  // The last folded bin, end - 1, reads its right neighbour at index end, so the spectrum must
  // hold more than end values.
  if (bins_.begin >= bins_.end || mag.size() <= static_cast<std::size_t>(bins_.end)) return out;
  // The peaks first, listed without a branch (they fall at random: a mispredicted branch costs
  // more than the test), then only they are placed.
  std::array<int, maxFoldedBins> peaks;
  std::size_t n = 0;
  const float* m = mag.data();
  const int end = std::min(bins_.end, bins_.begin + static_cast<int>(maxFoldedBins));
  for (int k = bins_.begin; k < end; ++k) {
    peaks[n] = k;
    // The slot is overwritten until a peak advances n. Strict on the left and not on the right,
    // the test counts two equal top bins once, at the first.
    n += static_cast<std::size_t>(m[k] > m[k - 1] && m[k] >= m[k + 1]);
  }
  const std::size_t last = pitchClass_.size() - 1;
  for (std::size_t p = 0; p < n; ++p) {
    const int k = peaks[p];
    const float a = m[k - 1];
    const float b = m[k];
    const float c = m[k + 1];
    // The parabola through the three bins puts the peak within half a bin of k.
    const float curve = a - 2.0f * b + c;
    // Magnitudes 1, 4, 3 give a curve of -4 and an offset of 0.25, towards the louder neighbour.
    const float offset = curve < 0 ? std::clamp(0.5f * (a - c) / curve, -0.5f, 0.5f) : 0.0f;
    // The first 0.5 matches the table's start half a bin below the range; the second rounds to the
    // nearest step.
    const auto j = static_cast<std::size_t>((static_cast<float>(k - bins_.begin) + 0.5f + offset) * stepsPerBin + 0.5f);
    out[pitchClass_[std::min(j, last)]] += b * b;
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
  // A flat profile has zero variance, so the correlation would divide by zero.
  if (!(aa > 0) || !(bb > 0)) return 1.0;
  return 1.0 - ab / std::sqrt(aa * bb);
}

// Frames are summed unnormalised, so louder ones weigh more in the mean.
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
