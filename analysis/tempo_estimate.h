#pragma once
// Tempo estimate from an onset envelope by harmonic autocorrelation scoring.

#include <optional>
#include <span>

namespace ostinel {

/// A tempo estimate: BPM in [lo, 2·lo) (absent for a flat envelope) and its confidence (≥ 0).
struct TempoEstimate {
  std::optional<double> bpm;
  double confidence = 0;
};

/// Estimates the tempo of `env` (values at `fps` per second), folded into [loBpm, 2·loBpm).
TempoEstimate estimate(std::span<const float> env, double fps, double loBpm);

/// Moves `bpm` by whole octaves into [loBpm, 2·loBpm). Both must be positive.
double fold(double bpm, double loBpm);

}  // namespace ostinel
