/*
 * Tells breakdowns and drops from per-beat levels and words them for display. SectionWatch learns
 * reference levels from groove beats, then compares each new beat with them; the references stand
 * still through quiet beats and breakdowns, so the return is judged against the groove before it.
 */
#include "tracking/section_events.h"

#include <cmath>

namespace ostinel {

std::string_view sectionName(SectionKind kind) {
  switch (kind) {
    case SectionKind::breakdown: return "breakdown";
    case SectionKind::drop: return "drop";
    case SectionKind::phrase: return "phrase";
  }
  return "phrase";
}

std::string sectionText(const SectionEvent& event) {
  std::string name(sectionName(event.kind));
  // Relies on sectionName giving a non-empty name that starts with a lower-case ASCII letter.
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name + " at bar " + std::to_string(event.bar);
}

SectionWatch::Turn SectionWatch::feed(double drums, double music) {
  if (!std::isfinite(drums) || drums < 0) drums = 0;
  if (!std::isfinite(music) || music < 0) music = 0;
  if (inBreakdown_) {
    // With a reference of 1.0, quiet begins below 0.25 but the return needs 0.6, so levels between
    // don't flip the state.
    if (drums >= backShare * drumsRef_) {
      inBreakdown_ = false;
      quietCount_ = 0;
      return Turn::drop;
    }
    return Turn::none;
  }
  const bool ready = grooveCount_ >= grooveBeats;
  // Silence is no breakdown: the input's "no signal" tells it.
  const bool musicGoesOn = music > musicShare * musicRef_;
  if (ready && drums < quietShare * drumsRef_ && musicGoesOn) {
    if (++quietCount_ >= quietBeats) {
      inBreakdown_ = true;
      return Turn::breakdown;
    }
    return Turn::none;
  }
  quietCount_ = 0;
  if (!musicGoesOn && ready) return Turn::none;
  // The groove's level: the first beats set it, then it follows slowly.
  const double gain = grooveCount_ < grooveBeats ? 1.0 / (grooveCount_ + 1) : grooveGain;
  drumsRef_ += gain * (drums - drumsRef_);
  musicRef_ += gain * (music - musicRef_);
  ++grooveCount_;
  return Turn::none;
}

}  // namespace ostinel
