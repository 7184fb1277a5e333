#pragma once
// Pitch-class profile (chroma) of one spectrum frame, and how far two such profiles lie apart:
// the harmony of a stretch of music, whatever the octave its notes sound in.
//
// Threads: Chroma is immutable once built and may be shared; the free functions are pure.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "analysis/bin_range.h"

namespace ostinel {

/// Energy per pitch class, C first (index 0) to B (11), in squared magnitude units.
using ChromaVector = std::array<float, 12>;

/// Folds the magnitude spectrum of a frame onto the twelve pitch classes (equal temperament,
/// A at 440 Hz): each spectral peak's energy goes to the pitch class nearest its frequency, found
/// between the bins (a bin spans several semitones at the low notes).
class Chroma {
 public:
  /// Lowest frequency folded, Hz: below it a bin spans several semitones.
  static constexpr double fromHz = 100.0;
  /// Highest frequency folded, Hz: above it overtones blur the pitch classes.
  static constexpr double toHz = 2000.0;

  /// Folds nothing (all-zero profiles).
  Chroma() = default;
  /// For frames of `frameSamples` (> 0) at `rateHz` (> 0), folding only bins inside `usable`
  /// (e.g. the bins a detector has magnitudes for).
  Chroma(double rateHz, int frameSamples, BinRange usable);

  /// The bins whose peaks are folded: those from fromHz to toHz inside the usable range, less
  /// its first and last bin (a peak is judged against both neighbours); possibly empty.
  BinRange bins() const { return bins_; }
  /// The profile of `mag`, magnitudes indexed by bin (at least bins().end of them; fewer give
  /// an all-zero profile).
  ChromaVector fold(std::span<const float> mag) const;

 private:
  static constexpr int stepsPerBin = 16;              // resolution of the pitch-class table
  static constexpr std::size_t maxFoldedBins = 1024;  // a frame's magnitudes
  BinRange bins_;
  // The pitch class at each 1/stepsPerBin of a bin, from half a bin below bins_.begin on.
  std::vector<unsigned char> pitchClass_;
};

/// How different the harmony of `a` and `b` is: one minus the correlation of the two profiles
/// across the pitch classes, 0 (same) to 2 (opposite); 1 when either is flat (no harmony).
double chromaDistance(const ChromaVector& a, const ChromaVector& b);

/// The mean of the profiles `frames` (none: all zero).
ChromaVector chromaMean(std::span<const ChromaVector> frames);

}  // namespace ostinel
