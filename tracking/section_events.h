#pragma once
// Where the music's sections turn: breakdowns (the drums and the low band fall away while the
// music goes on) and drops (their return), found causally from what each beat brings.
//
// Threads: a value, not thread-safe (the tracking step's thread).

#include <optional>
#include <string>
#include <string_view>

namespace ostinel {

/// A turn of the music's sections.
enum class SectionKind {
  breakdown,  ///< the drums and the low band fell away for a bar or more; the music goes on
  drop,       ///< they are back, on the bar's 1
  phrase,     ///< the 1 of every phraseBars-th bar from the found 1, counted again from each drop
};

/// The event's name as the outputs and the events file write it: "breakdown", "drop", "phrase".
std::string_view sectionName(SectionKind kind);

/// One event: what, the beat it falls on (seconds on the run's time base) and the bar there
/// (bars since the start, the first 1 being bar 1).
struct SectionEvent {
  SectionKind kind = SectionKind::phrase;
  double timeSec = 0;
  long bar = 0;
  bool operator==(const SectionEvent&) const = default;
};

/// The event as the show reads it: "Breakdown at bar 9", "Drop at bar 17", "Phrase at bar 25".
std::string sectionText(const SectionEvent& event);

/// Bars in a phrase.
inline constexpr long phraseBars = 8;

/// Watches each beat's drums (kick and bass band's rises, plus the full band's) against the
/// groove's, and the music (its harmony's strength) against silence. Fed once per beat, oldest
/// first; says when a breakdown began (after a bar of it) and when the drums came back.
class SectionWatch {
 public:
  /// What the beat fed says.
  enum class Turn { none, breakdown, drop };
  /// Takes a beat's `drums` and `music` (both >= 0, any units, the same throughout). Returns
  /// breakdown when this beat ends quietBeats quiet beats running (the breakdown began at the first
  /// of them, breakdownStart()), drop on the first beat of the drums' return after a breakdown.
  Turn feed(double drums, double music);
  /// Beats back from the latest fed to where the breakdown began (after a breakdown turn).
  int breakdownStart() const { return quietBeats - 1; }
  /// Whether a breakdown is going on.
  bool inBreakdown() const { return inBreakdown_; }
  /// Forgets the groove (the beats no longer run on).
  void reset() { *this = SectionWatch(); }

  /// Beats of groove before a breakdown can be told.
  static constexpr int grooveBeats = 16;
  /// Beats running with the drums below quietShare of the groove's before a breakdown: a bar.
  static constexpr int quietBeats = 4;
  /// The drums are gone below this share of the groove's.
  static constexpr double quietShare = 0.25;
  /// And back at this share of it.
  static constexpr double backShare = 0.6;
  /// The music goes on while its strength is above this share of the groove's (else: silence).
  static constexpr double musicShare = 0.1;
  /// Weight of each new groove beat in the groove's running mean.
  static constexpr double grooveGain = 1.0 / 32;

 private:
  double drumsRef_ = 0;  // running mean of the drums in the groove
  double musicRef_ = 0;  // and of the music's strength
  int grooveCount_ = 0;
  int quietCount_ = 0;
  bool inBreakdown_ = false;
};

}  // namespace ostinel
