/*
 * Rounds and limits tempos for sending, and holds back writes that change too little or come too
 * soon.
 */
#include "common/tempo_rules.h"

#include <algorithm>
#include <cmath>

namespace ostinel {

double roundTempo(double bpm) { return std::round(bpm * 100.0) / 100.0; }

std::optional<double> sendableTempo(double bpm) {
  // std::clamp would let NaN through and turn an infinity into a limit.
  if (!std::isfinite(bpm)) return std::nullopt;
  return std::clamp(roundTempo(bpm), minTempoBpm, maxTempoBpm);
}

bool tempoWriteDue(double bpm, std::optional<double> sentBpm, std::optional<double> lastSec, double nowSec) {
  if (sentBpm && std::abs(bpm - *sentBpm) < tempoWriteStepBpm) return false;
  return !lastSec || nowSec - *lastSec >= tempoWriteIntervalSec;
}

}  // namespace ostinel
