#pragma once
// Causal downbeat estimate: which of the grid's four places is the bar's 1, from what each beat
// brings (harmony, kick and bass, accent).
//
// Threads: the free function is pure; DownbeatEstimate is a value, not thread-safe (the tracking
// step's thread).

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "analysis/chroma.h"

namespace ostinel {

/// What one beat of the grid says about being the bar's 1.
struct BeatEvidence {
  double harmonyChange = 0;  ///< how much the harmony of two beats from it differs from the two before, 0-2
  double low = 0;            ///< kick band's rise at the beat, envelope units
  double bass = 0;           ///< bass band's rise at the beat, envelope units
  double accent = 0;         ///< full band's rise at the beat, envelope units
  double busyBefore = 0;     ///< full band's mean over the beat before it, envelope units (a fill)
  bool operator==(const BeatEvidence&) const = default;
};

/// The evidence of the beat at `beatPos` (a position in the values, in values), the previous one
/// `periodValues` before it: peaks of `env`, `low` and `bass` (the full, kick and bass band's values,
/// as many) near it and the full band's mean over the beat before it; `harmony` holds the mean
/// pitch-class profiles of the beats around it, oldest first, the beat itself at harmonyAround (fewer
/// profiles: no harmony). Zeros for a position outside the values or a period of no length. Pure.
BeatEvidence beatEvidence(std::span<const float> env, std::span<const float> low, std::span<const float> bass,
                          double beatPos, double periodValues, std::span<const ChromaVector> harmony);

/// Beats of harmony weighed either side of a beat: half a bar (a chord held, not a passing note).
inline constexpr std::size_t harmonyAround = 2;

/// Belief over the grid's four places being the bar's 1, fed once per beat with the place the grid
/// gave the beat (1-4) and its evidence.
///
/// Method: each place keeps a running mean of each kind of evidence, the older bars weighing less
/// (barDecay). Each kind is made relative to its mean over the four places, so loud and quiet music
/// count alike; a place scores as the 1 by the harmony changing into it (and less into its 3), the
/// kick louder on it than on its 3, its accent and a busy beat (a fill) before it. Once a bar the
/// best place is weighed against the grid's 1: when it wins by moveMargin of the scores' spread on
/// moveBars bars running (heldBars after a press), move() names it;
/// without evidence (no spread) nothing counts and the 1 stays.
class DownbeatEstimate {
 public:
  /// Takes the beat the grid placed at `place` (1-4) and its evidence.
  void feed(int place, const BeatEvidence& evidence);
  /// The grid's place that should become the 1 (2-4) once its beat comes; none while the 1 stands.
  std::optional<int> move() const { return move_; }
  /// The grid's place `place` (1-4) is its 1 from now on (the grid was moved there): the belief
  /// moves with it.
  void moved(int place);
  /// A press made the grid's place `place` the 1: as moved, and the press holds for heldBars bars
  /// of contrary evidence.
  void pressed(int place);
  /// Forgets all evidence (the grid's beats no longer run on); the 1 stays where the grid has it.
  void reset();
  /// Bars the evidence has weighed since the last reset.
  int bars() const { return bars_; }

  /// Weight of each older bar against the next newer.
  static constexpr double barDecay = 0.92;
  /// Bars of evidence before any move.
  static constexpr int minBars = 2;
  /// The best place must beat the 1 by this share of the scores' spread...
  static constexpr double moveMargin = 0.3;
  /// ...on this many bars running before the 1 moves.
  static constexpr int moveBars = 2;
  /// The same after a press: the music must contradict it this long.
  static constexpr int heldBars = 8;
  /// The best place must also beat the 1 by this many standard errors (chance differences don't count).
  static constexpr double significance = 2.0;
  /// Smallest spread of the scores that counts as evidence.
  static constexpr double minSpread = 0.3;

 private:
  enum Kind : std::size_t { harmony, kick, bassNote, accent, fill, kinds };
  // How each kind of evidence on the places from a 1 (the 1, its 2, 3 and 4) counts for it: the
  // harmony changes into the 1 and less into its 3; the kick is louder on the 1 than on its 3; the
  // 1 is accented and a fill leads into it. The bass is left out: on the development set it put the
  // 1 on the bass line's own accents more often than on the bar's.
  static constexpr double templates[kinds][4] = {
      {1.0, 0, 0.3, 0}, {0.5, 0, -0.5, 0}, {0, 0, 0, 0}, {0.2, 0, 0, 0}, {0.15, 0, 0, 0}};

  std::array<double, 4> scores(bool againstNoise) const;
  void rotate(int place);

  std::array<std::array<double, 4>, kinds> sum_{};      // decayed sums per kind and place
  std::array<std::array<double, 4>, kinds> squares_{};  // and of their squares
  std::array<double, 4> weight_{};                      // decayed count per place
  int bars_ = 0;
  bool held_ = false;      // a press holds the 1
  bool pressBar_ = false;  // the bar being weighed holds a press
  int winner_ = 0;         // place winning on winCount_ bars running (0: none)
  int winCount_ = 0;
  std::optional<int> move_;
};

}  // namespace ostinel
