#pragma once
// The tracking step shared by the offline run and the live engine.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/onsets.h"
#include "tracking/beat_tracker.h"
#include "tracking/downbeat.h"
#include "tracking/follower.h"
#include "tracking/section_events.h"

namespace ostinel {

/// What the follower was given at one estimate.
struct Observation {
  double timeSec = 0;         ///< seconds since the run began
  std::optional<double> bpm;  ///< the estimate before octave correction, BPM; none when flat
  double conf = 0;            ///< the estimator's confidence
  double pulse = 0;           ///< pulse strength, envelope units
};

/// What a live driver reads of the tracking after a step, in one call; plain value.
struct TrackerReading {
  double bpm = 0;        ///< the follower's current tempo, BPM
  double targetBpm = 0;  ///< the tempo it holds, confirms or glides to, BPM
  FollowState state = FollowState::hold;
  std::string note;
  double loBpm = 0;        ///< the range's lower end now, BPM
  bool autoRange = false;  ///< the range is found from the music
};

/// One run's tracking context: detector, follower, beat tracker, 12 s envelope window and times
/// (seconds). Two clocks (common/time_base.h): the steps' `nowSec` is the run's clock, seconds
/// since the run began (the tick's live, the file's own offline), plain seconds; the grid and the
/// beats are on sample time (`SampleSec`), counted from the samples taken. Once a beat, the grid's last two bars are
/// checked for a shuffle's swung eighth taken as the beat (onSwungEighth); on two beats running the grid moves a third
/// of a beat later. With the range found from the music, the grid also moves half a beat where the harmony changes far
/// more halfway between its beats than on them (harmonyTwinRatio): a grid at twice the beat's tempo can sit between the
/// eighths, where no band of the envelope tells it from the eighths when the music is busy in sixteenths. The envelope
/// value i after the detector's start stands for the first sample of the newest hop of its frame, i·hop / rate seconds
/// from that start: an attack shows first in the frame whose newest hop holds it, and on this time base beats placed on
/// the values' peaks fall on the attacks (1-2 ms late on average on the beat material).
class Tracker {
 public:
  /// Runs at the start of an estimate, before the pulse and the estimate (live hand-change check).
  using BeforeEstimate = std::function<void(Follower&, double nowSec)>;

  /// Builds the context for input at `rateHz`; null when the detector's FFT plan cannot be made.
  static std::unique_ptr<Tracker> create(double rateHz, Follower follower);

  /// Whole step: detect, then advance at `nowSec` (seconds since the run began).
  void step(std::span<const float> samples, double nowSec, const BeforeEstimate& before = {});
  /// Steps 1-2: push samples through the detector and trim the envelope window.
  void detect(std::span<const float> samples);
  /// Step 2 alone: appends onset values made elsewhere (by a detector at the same rate fed the
  /// same stream) and trims the envelope window. For a stream without gaps: a detector elsewhere
  /// is not restarted when the input was starved. `low`: the values' kick-band rises
  /// (Onsets::lowValues), as many; without them the values stand in. `chroma`: the values'
  /// pitch-class profiles (Onsets::chromaValues), as many; without them the harmony is unknown.
  /// `bass`: the values' bass-band rises (Onsets::bassValues), as many; without them no grid is
  /// taken to run in eighths of a slow song's kick and backbeat.
  void extend(std::span<const float> values, std::span<const float> low = {}, std::span<const ChromaVector> chroma = {},
              std::span<const float> bass = {});
  /// Steps 3-4: estimate if due (calling `before` first), then glide to `nowSec`.
  void advance(double nowSec, const BeforeEstimate& before = {});

  /// The tempo, state, note and range after the latest step, for a live driver.
  TrackerReading reading() const;
  /// Whether an estimate will be due within `leadSec` of `nowSec` (seconds since the run began):
  /// the envelope holds half its window and the last estimate is that close to a second old.
  bool estimateDueWithin(double nowSec, double leadSec) const;
  /// The input's sample rate, Hz.
  double rateHz() const { return onsets_->rate(); }

  /// The run's follower (tempos in BPM); the driver reads current, state and note after a step.
  Follower& follower() { return follower_; }
  /// The run's follower, read-only.
  const Follower& follower() const { return follower_; }
  /// The onset detector (its fps is envelope values per second).
  const Onsets& onsets() const { return *onsets_; }
  /// The envelope window, oldest first, at most maxEnv() values.
  const std::vector<float>& envelope() const { return env_; }
  /// Window length: 12 seconds of envelope values.
  std::size_t maxEnv() const { return maxEnv_; }
  /// Time of the last estimate, seconds.
  double lastEst() const { return lastEst_; }
  /// The most recent estimate handed to the follower; none before the first.
  const std::optional<Observation>& lastObservation() const { return lastObservation_; }
  /// Time of the previous step, seconds.
  double lastTick() const { return lastTick_; }
  /// True while no envelope has come for a second or more (the input delivers nothing).
  bool starved() const { return starved_; }
  /// The beat grid after the latest envelope value.
  BeatGrid beatGrid() const {
    const BeatGridAt<double>& g = beats_.grid();
    return retimed(g, sampleAt(g.lastBeatSec), sampleAt(g.nextBeatSec));
  }
  /// The tempo the beat grid is given now, BPM (main thread).
  double beatBpm() const;
  /// The beats placed since the previous call, oldest first (the newest maxHeldBeats are kept).
  std::vector<PlacedBeat> takeBeats();
  /// Time of the next sample `detect` will take.
  SampleSec sampleTime() const {
    return sampleAt(sampleBaseSec_ + static_cast<double>(samplesTaken_) / onsets_->rate());
  }
  /// With `on`, the range is found from the music: each estimate's tempo is taken at the level
  /// the beat is felt at (beatLevel; half the held tempo where the grid's last four bars run in
  /// eighths of a slow song's kick and backbeat, beatsAreEighths, or where at chordEighthsMinBpm or more the chords of
  /// the last eight bars change once in eight beats and not halfway, chordRhythm: then the grid keeps the beats
  /// the chords change on), and once that level has held against the followed
  /// tempo an octave or a 3:2 away for the confirm time (two estimates before the first lock), the follower's target
  /// and range move to it, told in its note; the follower then confirms and glides as ever. While the grid is confident
  /// and agrees with it, the tempo is the grid's own.
  /// Turned off, the range is the fixed one again (see setFixedRange): the one the follower came
  /// with, or the last one set, from its lower end up, before any half or double time.
  void setAutoRange(bool on);
  /// Whether the range is found from the music.
  bool autoRange() const { return autoRange_; }
  /// A fixed range from `loBpm` up (60-150, BPM): the estimates fold into it from the next one on,
  /// and half and double time step from it; the held tempo stays until the music moves it.
  void setFixedRange(double loBpm);
  /// The fixed range's lower end, BPM (also while the range is found from the music).
  double fixedLoBpm() const { return fixedLoBpm_; }

  /// The beat tracker (it is fed by detect and extend).
  BeatTracker& beatTracker() { return beats_; }
  /// A press of "Resync on the 1": the grid's beat nearest to `press` is the 1 at once; with the bar found from the
  /// music the press holds until the music contradicts it for DownbeatEstimate::heldBars bars. False while there is no
  /// grid yet.
  bool resync(SampleSec press);
  /// With `on` (the default) the bar's 1 is found from the music (DownbeatEstimate); off, the
  /// first beat is the 1 until a press.
  void setBarAuto(bool on) { barAuto_ = on; }
  /// Whether the bar's 1 is found from the music.
  bool barAuto() const { return barAuto_; }
  /// The breakdowns, drops and phrases found since the previous call, oldest first (the newest
  /// maxHeldBeats are kept). A drop is told two beats after it landed, on its beat; with the bar
  /// found from the music that beat becomes the 1.
  std::vector<SectionEvent> takeEvents();
  /// How often the music has moved the bar's 1 since the start (the estimate or a drop; not a press).
  std::uint64_t oneMoves() const { return oneMoves_; }

  /// Double time (`octaves` 1) or half time (-1): the follower's target and current tempo and its
  /// octave move exactly, so that the music confirms the new tempo, and the grid keeps its phase.
  /// Refused, changing nothing, when either tempo would leave 20-500 BPM. Returns the new current
  /// tempo, BPM; none when refused.
  std::optional<double> shiftOctave(int octaves);
  /// A tempo set by hand, BPM (20-500), like one found at an output; with `beat` a beat of the
  /// grid falls there in place `placeInBar` (a tapped tempo).
  void setByHand(double bpm, std::optional<SampleSec> beat = std::nullopt, int placeInBar = 1);

  /// How much later the envelope's peaks come than the attacks they stand for within music (over
  /// the bed of sound a mix has; from silence they come sooner), s: the beat grid runs this much
  /// earlier than the values' time base.
  static constexpr double onsetLagSec = 0.006;

  /// Envelope before the grid's first tempo of its own, s: the follower's first estimate waits
  /// for half its window, the grid starts from a shorter one meanwhile and runs at the latest
  /// confident estimate until the follower first holds the music's tempo.
  static constexpr double earlyTempoSec = 2.0;

  /// Beats heard since the grid's last jump before its own tempo counts (fitted over all those
  /// the beat tracker keeps).
  static constexpr std::size_t gridTempoBeats = 32;
  /// The grid's tempo stands for the estimate's when they agree this closely, fraction.
  static constexpr double gridAgreement = 0.01;
  /// A level within this of a relative of the followed tempo is that relative, fraction.
  static constexpr double levelTolerance = 0.03;
  /// Estimates at a new level before the range moves, while the follower never locked.
  static constexpr int quickLevelCount = 2;

  /// Beats weighed by the shuffle check: two bars.
  static constexpr std::size_t swingBeats = 8;
  /// Beats running on which the grid sat on the swung eighth before it moves.
  static constexpr int swingCount = 2;

  /// Beats of the grid weighed for a slower beat it runs in eighths of: four bars.
  static constexpr std::size_t eighthsBeats = 16;

  /// Beats whose harmony is weighed for a slower beat the grid runs in eighths of: eight bars.
  static constexpr std::size_t harmonyBeats = 64;
  /// Beats of harmony needed before the chords count: four bars.
  static constexpr std::size_t chordMinBeats = 32;
  /// Beats of the chord rhythm weighed for a grid in eighths: two bars of four.
  static constexpr std::size_t chordEighthsPlaces = 8;
  /// Beats this fast or faster may be the eighths of a slow song's beat by its chords, BPM.
  static constexpr double chordEighthsMinBpm = 145;
  /// The grid runs in eighths when the chords change four beats after their main change by less
  /// than this share of it (ChordRhythm::halfwayShare in cycles of chordEighthsPlaces).
  static constexpr double chordEighthsShare = 0.3;
  /// With the range found from the music, the grid moves half a beat once the harmony changes
  /// this much more halfway between its beats than on them (harmonyChange, a beat either side,
  /// over the envelope window)...
  static constexpr double harmonyTwinRatio = 1.75;
  /// ...on this many beats running: two bars, so that a drum kit's own pitches do not move it.
  static constexpr int harmonyTwinCount = 8;
  /// Beats of the chord rhythm weighed for a grid in two-thirds of a triplet feel's beat: a bar of
  /// four such beats.
  static constexpr std::size_t chordTripletPlaces = 6;
  /// Beats this fast or faster may be two-thirds of a triplet feel's beat, BPM (the beat then at
  /// 60 or more).
  static constexpr double chordTripletMinBpm = 90;
  /// The grid runs in two-thirds of the beat when the chords change less three beats after their
  /// main change than this share of it...
  static constexpr double chordTripletHalfway = 0.5;
  /// ...and gather on one beat in six more than on one in eight, by this much of the main change
  /// (ChordRhythm::othersShare).
  static constexpr double chordTripletMargin = 0.15;

  /// Placed beats kept for takeBeats when no one takes them.
  static constexpr std::size_t maxHeldBeats = 256;

  /// Note while the input delivers nothing.
  static constexpr const char* noAudioNote = "no audio from the input";

 private:
  Tracker(std::unique_ptr<Onsets> onsets, Follower follower);
  std::string followLevel(double& bpm);
  std::optional<double> gridBpm() const;
  void checkSwing(std::size_t latestValue);
  bool gridInEighths() const;
  struct ChordLevel {
    double ratio = 1;   // the beat's level to the grid's
    double barSec = 0;  // a beat the chords change on
  };
  std::optional<ChordLevel> chordLevel() const;
  void checkHarmonyTwin();  // chords change on the beat, not between: half a beat over when they do
  void restartGrid();       // the grid's beats so far no longer run on: forget them
  void weighDownbeat(PlacedBeat& beat, std::size_t latestValue);
  void relabelHeard(int shift);  // the grid's places moved `shift` earlier
  bool setOne(double beatSec);   // the grid's beat nearest `beatSec` is the 1; the belief follows
  void watchSections(const BeatEvidence& evidence, double strength, const PlacedBeat& beat, long bar);

  std::unique_ptr<Onsets> onsets_;
  Follower follower_;
  std::vector<float> env_;
  std::vector<float> bassEnv_;           // the bass band's rises of the same values (for the eighths check)
  std::vector<ChromaVector> chromaEnv_;  // their harmony, while the range is found from the music
  std::size_t maxEnv_ = 0;
  BeatTracker beats_;
  std::vector<PlacedBeat> placed_;
  double lastEst_ = 0;
  double lastTick_ = 0;
  std::optional<Observation> lastObservation_;
  // Envelope values since the last estimate: an estimate never runs again over the same values.
  std::size_t fresh_ = 0;
  bool grew_ = false;  // since the previous advance
  double lastGrowth_ = 0;
  bool starved_ = false;
  // The octave follows every shift from the follower's own at the start, so that a shift and its
  // reverse leave it where it was.
  double baseLoBpm_ = 0;
  int octaveShift_ = 0;
  bool autoRange_ = false;
  double fixedLoBpm_ = 0;  // the range the run goes back to when the music no longer finds it
  double levelRatio_ = 1;  // the level the beat is felt at, to the followed tempo
  int levelCount_ = 0;     // estimates running at that level
  bool everLocked_ = false;
  bool userLevel_ = false;          // a half or double time holds the level until a tempo is set by hand
  int swingCount_ = 0;              // beats running on which the grid sat on the swung eighth
  int harmonyTwinCount_ = 0;        // beats running on which the harmony changed halfway more
  std::optional<double> earlyBpm_;  // the grid's tempo until the follower first locks, BPM
  double lastEarly_ = 0;            // when the grid last estimated it alone, s
  bool followed_ = false;           // the follower has locked since the detector's start
  std::deque<double> gridBeats_;    // the latest beats placed, s (for the grid's own tempo)
  struct BeatHarmony {
    double startSec = 0;  // the beat's time
    ChromaVector chroma;  // its mean harmony
  };
  std::deque<BeatHarmony> beatHarmony_;  // the latest beats'
  double beatStartSec_ = 0;              // time of the latest beat
  ChromaVector beatChroma_{};            // summed over the values since the latest beat
  std::size_t beatChromaValues_ = 0;
  std::vector<float> lowEnv_;  // the kick band's rises of the same values (for the downbeat)
  bool barAuto_ = true;
  DownbeatEstimate downbeat_;
  struct HeardBeat {
    PlacedBeat beat;
    long bar = 0;            // the bar it falls in
    ChromaVector harmony{};  // mean over the beat, once it has ended
  };
  std::deque<HeardBeat> heard_;  // the latest beats, oldest first (for the downbeat's evidence)
  SectionWatch sections_;
  std::vector<SectionEvent> events_;
  long bar_ = 0;                // bars since the start: 1s placed
  std::uint64_t oneMoves_ = 0;  // moves of the 1 by the music
  long phraseFrom_ = 1;         // the bar phrases are counted from
  ChromaVector barChroma_{};    // summed over the values since the latest beat
  std::size_t barChromaValues_ = 0;
  double sampleBaseSec_ = 0;        // time of the first sample since the detector's start
  std::uint64_t samplesTaken_ = 0;  // samples since then
};

/// Whether outputs may place the show's beats on `grid` (on any base): the grid is confident and
/// the follower, in `state`, holds the music's tempo (not while holding, confirming or gliding).
template <class Time>
bool beatUsable(const BeatGridAt<Time>& grid, FollowState state) {
  return grid.valid && grid.confident && state == FollowState::locked;
}

/// Pulse strength of the last four seconds of `env` (at `fps` values per second): 95th percentile
/// minus upper median, in envelope units; 0 when that span holds no value.
double pulseStrength(std::span<const float> env, double fps);

/// The octave from `loBpm` up as the notes and the log show it: "96\u2013192 BPM". Pure.
std::string rangeText(double loBpm);

}  // namespace ostinel
