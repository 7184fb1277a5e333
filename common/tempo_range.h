#pragma once
// The tempos the program accepts anywhere: Arena's own range.

namespace ostinel {

/// Slowest tempo Arena holds, BPM.
inline constexpr double minTempoBpm = 20.0;
/// Fastest tempo Arena holds, BPM.
inline constexpr double maxTempoBpm = 500.0;

/// True when `bpm` is finite and within minTempoBpm..maxTempoBpm.
constexpr bool isUsableTempo(double bpm) { return bpm >= minTempoBpm && bpm <= maxTempoBpm; }

}  // namespace ostinel
