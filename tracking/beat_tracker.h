#pragma once
// Causal beat tracker: places beats on the onset envelope at the tempo the follower holds.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "common/time_base.h"

namespace ostinel {

/// Beats in a bar (4/4).
inline constexpr int beatsPerBar = 4;

/// One beat as the grid placed it: seconds on the time base of the tracker's first value (the
/// tracker's sample time), place in the bar 1-4.
struct PlacedBeat {
  double timeSec = 0;
  int placeInBar = 1;
  bool operator==(const PlacedBeat&) const = default;
};

/// The beat grid as it stands: beats fall at lastBeatSec, nextBeatSec, then every periodSec. `Time`
/// is the base its beats are on: `SampleSec` as the tracker places them (`BeatGrid`), `HeardSec`
/// once the run has mapped them onto the engine's clock (`HeardGrid`), plain seconds inside the
/// beat tracker's arithmetic.
template <class Time>
struct BeatGridAt {
  bool valid = false;      ///< false until the first beat was placed (then all fields hold)
  Time lastBeatSec{};      ///< latest beat placed, seconds
  Time nextBeatSec{};      ///< where the next beat is due, seconds (after lastBeatSec)
  double periodSec = 0.5;  ///< beat period the grid runs at, seconds
  double confidence = 0;   ///< 0 (no evidence from the music) to 1 (clear steady beat)
  int placeInBar = 1;      ///< place of the latest beat in the bar, 1-4
  bool confident = false;  ///< the music has carried the grid lately (confidence with hysteresis)
  bool operator==(const BeatGridAt&) const = default;
};

/// The tracker's grid, on the run's sample time.
using BeatGrid = BeatGridAt<SampleSec>;
/// The grid as heard, on the engine's clock: what the run hands on.
using HeardGrid = BeatGridAt<HeardSec>;

/// `grid` with its beats at `last` and `next` on another base, all else kept (a base's mapping
/// chooses the times: see HeardTime).
template <class To, class From>
BeatGridAt<To> retimed(const BeatGridAt<From>& grid, To last, To next) {
  // Every field bound: one added to the grid stops this compiling until it is carried over too.
  [[maybe_unused]] const auto& [valid, fromLast, fromNext, periodSec, confidence, placeInBar, confident] = grid;
  return {valid, last, next, periodSec, confidence, placeInBar, confident};
}

/// Follows the beat's phase from onset-envelope values, one value at a time, never looking ahead.
/// The period comes from the tempo it is given (the music's, i.e. the follower's target),
/// refined by at most a few percent while the music runs off it. Pure; not thread-safe.
///
/// Method: once a beat, half a beat after it, a comb of four pulses at the beat period is laid
/// over the envelope at every phase of the beat. Near the grid, a comb weighted to the newest
/// beat corrects the next beat like a phase-locked loop (phase, and a period term of at most
/// maxPeriodDev); a clearly better phase far from the grid (switchRatio) on two beats running,
/// or on one while the grid is weak, moves the grid there; without a clear pulse (a breakdown)
/// the grid free-runs at the given tempo. The first beat placed is the 1; no downbeat guess.
///
/// Off-beat check: loud hats and claps on the off-beat, or a shuffle's swung 8ths, can carry the
/// full band's comb, and a bass line often plays on the off-beat, but the kick sits on the beat.
/// Once a beat the kick band's onsets (Onsets::lowValues) over the last bars are summed at the
/// grid's beats and at each twin of them (halfway, and a third of a beat either side); where one
/// twin wins clearly for a bar (offBeatCount beats running; fewer while the grid is weak), the
/// grid moves there, in one step. A far phase of the full band is taken only while the kick band
/// does not hold the grid where it is (no back and forth).
///
/// Each beat the steady correction measures is kept where its onset was heard, until the grid
/// jumps (a far phase, a twin, a new tempo, a shift or a placed beat): heardBpm fits a line to
/// them that leaves out the notes heard just before a beat now and then.
class BeatTracker {
 public:
  /// `fps`: envelope values per second; `firstValueSec`: the time the first value stands for.
  BeatTracker(double fps, double firstValueSec);

  /// Takes the next envelope value, its kick-band rise and the tempo in BPM; returns the beat
  /// placed, if any.
  std::optional<PlacedBeat> feed(float value, float low, double bpm);
  /// The same with the value standing in for the kick band.
  std::optional<PlacedBeat> feed(float value, double bpm) { return feed(value, value, bpm); }
  /// Starts again from nothing, the next value standing for `firstValueSec` (after a gap).
  void reset(double firstValueSec);
  /// Makes the grid's beat nearest to `pressSec` the 1; false while there is no grid yet.
  bool resync(double pressSec);
  /// The tempo becomes `factor` (2 or 0.5) times as fast with the phase kept: twice as many beats,
  /// or every other one (the odd places of the bar, so the 1 stays a 1).
  void scaleTempo(double factor);
  /// A beat of the grid at `beatSec` in place `placeInBar` (1-4), the grid running at `bpm` from
  /// there (a tapped tempo); ignored for a time or tempo that is no number.
  void placeBeat(double beatSec, double bpm, int placeInBar);

  /// Moves the grid `beats` of a beat (0 to 1) later at its next beat, and from then on a far
  /// phase that far back is not taken: for a caller that knows the beat lies there (a shuffle's
  /// beat a third of a beat after its swung eighth). Until reset, placeBeat or scaleTempo.
  void shiftPhase(double beats);

  /// The tempo the music's beats ran at, BPM: a line fitted to where the latest `beats` beats'
  /// onsets were heard (not where the grid placed them), those far off it left out. None before
  /// that many were heard since the grid last jumped, or when too many are off the line.
  std::optional<double> heardBpm(std::size_t beats) const;

  /// The grid after the latest value (seconds on the time base of firstValueSec).
  const BeatGridAt<double>& grid() const { return grid_; }
  /// Time the latest value stands for, seconds (firstValueSec before any).
  double now() const;

  static constexpr int combBeats = 4;                ///< pulses of the comb, beats
  static constexpr double combOlderWeight = 0.85;    ///< weight of each older pulse vs the next newer
  static constexpr double trackOlderWeight = 0.3;    ///< the same, for the steady correction
  static constexpr double nearBeats = 0.2;           ///< half-width of the steady search, beats
  static constexpr double phaseGain = 0.6;           ///< share of the phase error corrected per beat
  static constexpr double periodGain = 0.02;         ///< period change per beat of phase error, 1/beat
  static constexpr double maxStepBeats = 0.06;       ///< largest steady correction per beat, beats
  static constexpr double maxPeriodDev = 0.10;       ///< largest period refinement, fraction
  static constexpr double sameTempo = 0.005;         ///< a tempo this near the last keeps the period, fraction
  static constexpr double switchRatio = 1.3;         ///< far phase must beat the near one by this
  static constexpr int switchBeatCount = 2;          ///< beats running before the grid moves
  static constexpr double weakConfidence = 0.25;     ///< below it the grid moves after one beat
  static constexpr double salienceMin = 0.2;         ///< pulse vs its reference to count as music
  static constexpr double refDecayPerBeat = 0.98;    ///< reference pulse decay per beat
  static constexpr double minPulse = 1e-3;           ///< smallest comb contrast, envelope units
  static constexpr double confidenceGain = 0.3;      ///< smoothing of the confidence per beat
  static constexpr double confidentFrom = 0.5;       ///< the grid becomes confident at this confidence
  static constexpr double confidentDownTo = 0.3;     ///< and stays so down to this one (no flapping)
  static constexpr double minBpm = 30;               ///< slowest tempo used, BPM
  static constexpr double maxBpm = 400;              ///< fastest tempo used, BPM
  static constexpr double historySec = 9;            ///< envelope kept, seconds (covers the comb at minBpm)
  static constexpr int offBeatBars = 2;              ///< bars of kick band weighed by the off-beat check
  static constexpr double offBeatRatio = 1.7;        ///< a twin's points must win by this in sum
  static constexpr int offBeatMisses = 1;            ///< and at all of them but this many
  static constexpr int offBeatCount = 4;             ///< beats running before the grid moves
  static constexpr int weakOffBeatCount = 2;         ///< the same while the grid is weak
  static constexpr double offBeatWindowBeats = 0.1;  ///< half-width searched around each point, beats
  static constexpr double avoidWindowBeats = 0.1;    ///< half-width of the phase shiftPhase left, beats
  static constexpr std::size_t maxHeard = 128;       ///< heard beats kept for heardBpm
  static constexpr double heardOffBeats = 0.025;     ///< a heard beat this far off the line is left out, beats
  static constexpr double heardKeptShare = 0.5;      ///< share of the heard beats the line must keep

 private:
  struct Comb {
    double offsetSec = 0;  // best offset from the anchor
    double peak = 0;       // comb value there
    double mean = 0;       // mean comb value over the span searched
  };
  double valueAt(double timeSec) const;
  double lowPeak(double timeSec, double halfWidthSec) const;
  std::optional<double> kickTwinWins(double periodSec);
  double kickAt(double offsetSec, double periodSec) const;
  bool kickHolds(double offsetSec, double periodSec) const;
  double combAt(double anchorSec, double periodSec, double offsetSec, double olderWeight) const;
  Comb bestOffset(double anchorSec, double periodSec, double fromSec, double toSec, double olderWeight) const;
  void measure(double periodSec);
  void judge();
  void jumped();  // the beats heard so far no longer run on the grid's line

  double fps_;
  double first_;
  std::vector<float> ring_;
  std::vector<float> lowRing_;
  std::int64_t count_ = 0;  // values taken since the start
  double bpm_ = 0;
  double periodDev_ = 0;  // refinement of the period, fraction
  bool locked_ = false;
  double anchor_ = 0;     // beat being measured (placed, or a guess while searching), s
  double measureAt_ = 0;  // when to measure it, s
  bool measurePending_ = false;
  double pulseRef_ = 0;
  int farCount_ = 0;            // beats running on which a far phase won
  int offCount_ = 0;            // beats running on which the kick band put the beat at one twin
  int offTwin_ = -1;            // that twin, or -1
  int place_ = 0;               // place of the latest beat, 1-4
  double shiftBeats_ = 0;       // shiftPhase still to apply, beats
  double avoidBeats_ = 0;       // far phase not taken since the last shiftPhase (0: none), beats
  std::int64_t beatCount_ = 0;  // beats placed since the start
  struct Heard {
    std::int64_t beat = 0;  // which beat
    double timeSec = 0;     // where its onset was heard
  };
  std::deque<Heard> heard_;  // the latest, oldest first
  BeatGridAt<double> grid_;
};

}  // namespace ostinel
