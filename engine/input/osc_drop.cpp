/*
 * Turns drop kinds and their counts into log text, with oscDropsText taking its words from
 * oscDropText.
 */
#include "engine/input/osc_drop.h"

namespace ostinel {

const char* oscDropText(OscDrop kind) {
  switch (kind) {
    case OscDrop::malformed: return "malformed";
    case OscDrop::unknown: return "unknown address";
    case OscDrop::wrongArguments: return "wrong arguments";
    case OscDrop::notAllowed: return "sender not allowed";
    case OscDrop::queueFull: return "too many at once";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

std::string oscDropsText(const OscDropCounts& counts) {
  std::string text;
  for (std::size_t k = 0; k < oscDropKinds; ++k) {
    if (counts[k] == 0) continue;
    // Tests the text rather than `k`, so skipped zero counts leave no stray comma.
    if (!text.empty()) text += ", ";
    text += std::to_string(counts[k]) + " " + oscDropText(static_cast<OscDrop>(k));
  }
  return text;
}

}  // namespace ostinel
