#pragma once
// The tempos every output can carry (Arena's range) and the rule for when a new tempo is worth
// sending. Pure, any thread.

#include <optional>

namespace ostinel {

/// Slowest tempo Arena holds, BPM.
inline constexpr double minTempoBpm = 20.0;
/// Fastest tempo Arena holds, BPM.
inline constexpr double maxTempoBpm = 500.0;
/// Tempo of a show before anything else says otherwise, BPM.
inline constexpr double defaultTempoBpm = 128.0;

/// Smallest change of tempo worth a write, BPM.
inline constexpr double tempoWriteStepBpm = 0.02;
/// Smallest time between two tempo writes, seconds.
inline constexpr double tempoWriteIntervalSec = 0.1;

/// True when `bpm` is a number within minTempoBpm..maxTempoBpm.
constexpr bool isUsableTempo(double bpm) { return bpm >= minTempoBpm && bpm <= maxTempoBpm; }

/// `bpm` rounded to 0.01 BPM, halves away from zero.
double roundTempo(double bpm);

/// `bpm` as it is sent: rounded (`roundTempo`) and held to minTempoBpm..maxTempoBpm; none for a
/// non-number.
std::optional<double> sendableTempo(double bpm);

/// The write rule: `bpm` (already rounded) goes out when it differs by tempoWriteStepBpm or more
/// from the last value written `sentBpm` (none = nothing yet) and tempoWriteIntervalSec or more
/// have passed since that write at `lastSec` (none = never); `nowSec` on the same clock.
bool tempoWriteDue(double bpm, std::optional<double> sentBpm, std::optional<double> lastSec, double nowSec);

}  // namespace ostinel
