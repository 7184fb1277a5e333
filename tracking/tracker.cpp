#include "tracking/tracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "common/number_text.h"

#include "analysis/beat_level.h"
#include "analysis/tempo_estimate.h"
#include "common/tempo_rules.h"

namespace ostinel {
namespace {

// Ascending with NaN last: a strict weak order even when broken input puts NaN in the
// envelope, where plain < would let std::sort run past the range.
bool lessNanLast(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

}  // namespace

double pulseStrength(std::span<const float> env, double fps) {
  const double w = fps * 4;  // four seconds of envelope
  std::size_t m = env.size();
  if (w < static_cast<double>(m)) m = w > 0 ? static_cast<std::size_t>(w) : 0;
  // Nothing to measure (only at absurdly low sample rates): no pulse.
  if (m == 0) return 0;
  std::vector<float> recent(env.end() - static_cast<std::ptrdiff_t>(m), env.end());
  std::sort(recent.begin(), recent.end(), lessNanLast);
  const auto hi = static_cast<std::size_t>(static_cast<double>(m - 1) * 0.95);
  const float pulse = recent[hi] - recent[m / 2];
  return static_cast<double>(pulse);
}

std::unique_ptr<Tracker> Tracker::create(double rateHz, Follower follower) {
  auto onsets = Onsets::create(rateHz);
  if (!onsets) return nullptr;
  // The window length must be a sane count; a nonsense rate would overflow it.
  const double len = onsets->rate() / static_cast<double>(onsets->hop()) * 12;
  if (!(len >= 0 && len < 1e9)) return nullptr;
  return std::unique_ptr<Tracker>(new Tracker(std::move(onsets), std::move(follower)));
}

Tracker::Tracker(std::unique_ptr<Onsets> onsets, Follower follower)
    : onsets_(std::move(onsets)),
      follower_(std::move(follower)),
      beats_(onsets_->fps(), -onsetLagSec),
      baseLoBpm_(follower_.loBpm),
      fixedLoBpm_(follower_.loBpm) {
  maxEnv_ = static_cast<std::size_t>(onsets_->rate() / static_cast<double>(onsets_->hop()) * 12);
  env_.reserve(maxEnv_ + static_cast<std::size_t>(onsets_->fps()) + 16);
  bassEnv_.reserve(env_.capacity());
  lowEnv_.reserve(env_.capacity());
}

void Tracker::step(std::span<const float> samples, double nowSec, const BeforeEstimate& before) {
  detect(samples);
  advance(nowSec, before);
}

void Tracker::detect(std::span<const float> samples) {
  // Audio back after a gap: what came before it never counts again.
  if (starved_ && !samples.empty()) {
    if (auto fresh = Onsets::create(onsets_->rate())) onsets_ = std::move(fresh);
    env_.clear();
    bassEnv_.clear();
    lowEnv_.clear();
    chromaEnv_.clear();
    // The new detector's values start about where the previous step ended.
    beats_.reset(lastTick_ - onsetLagSec);
    restartGrid();
    // A new grid's first beat is again a guess.
    downbeat_ = DownbeatEstimate{};
    earlyBpm_.reset();
    followed_ = false;
    sampleBaseSec_ = lastTick_;
    samplesTaken_ = 0;
    starved_ = false;
    follower_.note = Follower::waitingNote;
  }
  samplesTaken_ += samples.size();
  const std::vector<float> values = onsets_->push(samples);
  extend(values, onsets_->lowValues(), onsets_->chromaValues(), onsets_->bassValues());
}

void Tracker::extend(std::span<const float> values, std::span<const float> low, std::span<const ChromaVector> chroma,
                     std::span<const float> bass) {
  if (low.size() != values.size()) low = values;
  fresh_ += values.size();
  grew_ = grew_ || !values.empty();
  env_.insert(env_.end(), values.begin(), values.end());
  // Without the bass band the eighths check sees no kick, so it never halves the grid.
  if (bass.size() == values.size()) {
    bassEnv_.insert(bassEnv_.end(), bass.begin(), bass.end());
  } else {
    bassEnv_.insert(bassEnv_.end(), values.size(), 0.0f);
  }
  lowEnv_.insert(lowEnv_.end(), low.begin(), low.end());
  const bool barChroma = chroma.size() == values.size();
  const double musicBpm = beatBpm();
  // Only the range found from the music weighs the harmony.
  const bool withChroma = autoRange_ && chroma.size() == values.size();
  if (withChroma) {
    // Aligned with the envelope: frames from before the harmony was weighed count as none.
    chromaEnv_.resize(env_.size() - values.size());
    for (const ChromaVector& c : chroma) {
      ChromaVector root;
      for (std::size_t k = 0; k < c.size(); ++k) root[k] = std::sqrt(c[k]);
      chromaEnv_.push_back(root);
    }
  } else {
    chromaEnv_.clear();
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (withChroma) {
      for (std::size_t c = 0; c < beatChroma_.size(); ++c) beatChroma_[c] += std::sqrt(chroma[i][c]);
      ++beatChromaValues_;
    }
    if (barChroma) {
      for (std::size_t c = 0; c < barChroma_.size(); ++c) barChroma_[c] += std::sqrt(chroma[i][c]);
      ++barChromaValues_;
    }
    if (auto beat = beats_.feed(values[i], low[i], musicBpm)) {
      weighDownbeat(*beat, env_.size() - values.size() + i);
      placed_.push_back(*beat);
      gridBeats_.push_back(beat->timeSec);
      if (gridBeats_.size() > gridTempoBeats) gridBeats_.pop_front();
      // The harmony of the beat just ended: the values since the previous beat.
      if (beatChromaValues_ > 0) {
        for (float& c : beatChroma_) c /= static_cast<float>(beatChromaValues_);
        beatHarmony_.push_back({beatStartSec_, beatChroma_});
        if (beatHarmony_.size() > harmonyBeats) beatHarmony_.pop_front();
      }
      beatChroma_ = {};
      beatChromaValues_ = 0;
      beatStartSec_ = beat->timeSec;
      checkSwing(env_.size() - values.size() + i);
      checkHarmonyTwin();
      // A big change is jumped to on the bar's 1, so the show's bar stays whole.
      if (follower_.jumpPending && beat->placeInBar == 1) follower_.jump();
    }
  }
  if (placed_.size() > maxHeldBeats) {
    placed_.erase(placed_.begin(), placed_.end() - static_cast<std::ptrdiff_t>(maxHeldBeats));
  }
  if (env_.size() > maxEnv_) {
    env_.erase(env_.begin(), env_.begin() + static_cast<std::ptrdiff_t>(env_.size() - maxEnv_));
    bassEnv_.erase(bassEnv_.begin(), bassEnv_.begin() + static_cast<std::ptrdiff_t>(bassEnv_.size() - maxEnv_));
    lowEnv_.erase(lowEnv_.begin(), lowEnv_.begin() + static_cast<std::ptrdiff_t>(lowEnv_.size() - maxEnv_));
    if (chromaEnv_.size() > maxEnv_) {
      chromaEnv_.erase(chromaEnv_.begin(),
                       chromaEnv_.begin() + static_cast<std::ptrdiff_t>(chromaEnv_.size() - maxEnv_));
    }
  }
}

double Tracker::beatBpm() const {
  // The music's tempo: the one being confirmed as soon as the estimates agree on it, so that the
  // grid moves to a new tempo before the follower has accepted it; until the follower first holds
  // the music's tempo, the latest estimate.
  return follower_.candidateBpm().value_or(!followed_ && earlyBpm_ ? *earlyBpm_ : follower_.target);
}

std::vector<PlacedBeat> Tracker::takeBeats() { return std::exchange(placed_, {}); }

void Tracker::advance(double nowSec, const BeforeEstimate& before) {
  if (std::exchange(grew_, false)) lastGrowth_ = nowSec;
  if (!followed_ && nowSec - lastEarly_ >= Follower::updateSec && env_.size() < maxEnv_ / 2 &&
      static_cast<double>(env_.size()) >= earlyTempoSec * onsets_->fps()) {
    lastEarly_ = nowSec;
    const TempoEstimate est = estimate(env_, onsets_->fps(), follower_.loBpm);
    if (est.bpm && est.confidence >= Follower::confMin) earlyBpm_ = est.bpm;
  }
  if (nowSec - lastEst_ >= Follower::updateSec && env_.size() >= maxEnv_ / 2) {
    lastEst_ = nowSec;
    if (before) before(follower_, nowSec);
    // Without new envelope the follower holds, as when no estimate comes.
    if (fresh_ > 0) {
      const double pulse = pulseStrength(env_, onsets_->fps());
      TempoEstimate est = estimate(env_, onsets_->fps(), follower_.loBpm);
      std::string rangeNote;
      if (autoRange_ && est.bpm && est.confidence >= Follower::confMin) rangeNote = followLevel(*est.bpm);
      if (est.bpm && est.confidence >= Follower::confMin) earlyBpm_ = est.bpm;
      follower_.observe(nowSec, est.bpm, est.confidence, pulse);
      followed_ = followed_ || follower_.state == FollowState::locked;
      if (!rangeNote.empty()) follower_.note += rangeNote;
      everLocked_ = everLocked_ || follower_.state == FollowState::locked;
      lastObservation_ = Observation{nowSec, est.bpm, est.confidence, pulse};
      // Without a grid there is no 1 to wait for.
      if (follower_.jumpPending && !beats_.grid().valid) follower_.jump();
    }
    fresh_ = 0;
  }
  if (!starved_ && nowSec - lastGrowth_ >= Follower::updateSec) {
    starved_ = true;
    follower_.note = noAudioNote;
  }
  follower_.step(nowSec - lastTick_);
  lastTick_ = nowSec;
}

std::optional<double> Tracker::gridBpm() const {
  if (!beats_.grid().confident) return std::nullopt;
  // Where the beats were heard, not where the grid put them: its phase corrections follow the
  // notes near each beat and would carry their wander into the tempo.
  return beats_.heardBpm(gridTempoBeats);
}

void Tracker::checkSwing(std::size_t latestValue) {
  if (gridBeats_.size() <= swingBeats) return;
  // The bars before the newest beat: their later thirds are all in the envelope. The grid's
  // period may have moved on to a new tempo since; these beats' own spacing is what counts.
  const std::size_t first = gridBeats_.size() - 1 - swingBeats;
  const double period = (gridBeats_.back() - gridBeats_[first]) / static_cast<double>(swingBeats);
  const double fps = onsets_->fps();
  const double now = beats_.now();
  std::vector<double> at;
  at.reserve(swingBeats);
  for (std::size_t k = first; k + 1 < gridBeats_.size(); ++k) {
    if (std::abs(gridBeats_[k + 1] - gridBeats_[k] - period) > 0.1 * period) {
      swingCount_ = 0;
      return;
    }
    at.push_back(static_cast<double>(latestValue) - (now - gridBeats_[k]) * fps);
  }
  swingCount_ = onSwungEighth(env_, fps, at, period * fps) ? swingCount_ + 1 : 0;
  if (swingCount_ >= swingCount) {
    swingCount_ = 0;
    beats_.shiftPhase(1.0 / 3.0);
    restartGrid();
  }
}

bool Tracker::gridInEighths() const {
  const auto& g = beats_.grid();
  if (!g.confident || gridBeats_.size() < eighthsBeats || !(g.periodSec > 0)) return false;
  if (std::abs(60.0 / g.periodSec / follower_.target - 1) > levelTolerance) return false;
  const std::size_t first = gridBeats_.size() - eighthsBeats;
  const double period = (gridBeats_.back() - gridBeats_[first]) / static_cast<double>(eighthsBeats - 1);
  const double fps = onsets_->fps();
  // The newest value stands for the beat tracker's now.
  const double newest = static_cast<double>(env_.size() - 1);
  const double now = beats_.now();
  std::vector<double> at;
  at.reserve(eighthsBeats);
  for (std::size_t k = first; k < gridBeats_.size(); ++k) at.push_back(newest - (now - gridBeats_[k]) * fps);
  return beatsAreEighths(env_, bassEnv_, fps, at, period * fps);
}

std::optional<Tracker::ChordLevel> Tracker::chordLevel() const {
  const auto& g = beats_.grid();
  if (!g.confident || !(g.periodSec > 0)) return std::nullopt;
  const double gridBpm = 60.0 / g.periodSec;
  if (std::abs(gridBpm / follower_.target - 1) > levelTolerance) return std::nullopt;
  if (beatHarmony_.size() < chordMinBeats) return std::nullopt;
  std::vector<ChromaVector> harmony;
  harmony.reserve(beatHarmony_.size());
  for (const BeatHarmony& b : beatHarmony_) harmony.push_back(b.chroma);
  // The latest beat the chords change on: a bar's 1.
  const auto bar = [&](const ChordRhythm& r, std::size_t places) {
    std::size_t k = harmony.size() - 1;
    while (k % places != r.place) --k;
    return beatHarmony_[k].startSec;
  };
  const std::optional<ChordRhythm> eighths = chordRhythm(harmony, chordEighthsPlaces);
  if (!eighths) return std::nullopt;
  if (gridBpm >= chordEighthsMinBpm && eighths->halfwayShare < chordEighthsShare) {
    return ChordLevel{0.5, bar(*eighths, chordEighthsPlaces)};
  }
  const std::optional<ChordRhythm> triplets = chordRhythm(harmony, chordTripletPlaces);
  if (gridBpm >= chordTripletMinBpm && triplets && triplets->halfwayShare < chordTripletHalfway &&
      triplets->othersShare < eighths->othersShare - chordTripletMargin) {
    return ChordLevel{2.0 / 3.0, bar(*triplets, chordTripletPlaces)};
  }
  return std::nullopt;
}

void Tracker::checkHarmonyTwin() {
  const auto& g = beats_.grid();
  if (chromaEnv_.size() != env_.size() || env_.empty() || !g.confident || !(g.periodSec > 0)) {
    harmonyTwinCount_ = 0;
    return;
  }
  const double fps = onsets_->fps();
  const double newest = static_cast<double>(env_.size() - 1);
  const double p = g.periodSec * fps;
  const double at = newest - (beats_.now() - g.lastBeatSec) * fps;
  const std::optional<double> on = harmonyChange(chromaEnv_, at, p, p);
  const std::optional<double> twin = harmonyChange(chromaEnv_, at - p / 2, p, p);
  harmonyTwinCount_ = on && twin && *twin > harmonyTwinRatio * *on ? harmonyTwinCount_ + 1 : 0;
  if (harmonyTwinCount_ >= harmonyTwinCount) {
    harmonyTwinCount_ = 0;
    beats_.shiftPhase(0.5);
    restartGrid();
  }
}

void Tracker::restartGrid() {
  gridBeats_.clear();
  beatHarmony_.clear();
  downbeat_.reset();
  heard_.clear();
  sections_.reset();
}

void Tracker::weighDownbeat(PlacedBeat& beat, std::size_t latestValue) {
  // The harmony of the beat just ended: the values since the previous beat.
  if (!heard_.empty() && barChromaValues_ > 0) {
    for (std::size_t c = 0; c < barChroma_.size(); ++c) {
      heard_.back().harmony[c] = barChroma_[c] / static_cast<float>(barChromaValues_);
    }
  }
  barChroma_ = {};
  barChromaValues_ = 0;
  // The beat a bar back: its onsets are in, and the harmony of the bar from it against the bar
  // before it.
  if (heard_.size() == 2 * harmonyAround) {
    const HeardBeat& at = heard_[harmonyAround];
    const PlacedBeat& next = heard_[harmonyAround + 1].beat;
    std::array<ChromaVector, 2 * harmonyAround> harmony;
    for (std::size_t k = 0; k < harmony.size(); ++k) harmony[k] = heard_[k].harmony;
    const double fps = onsets_->fps();
    const double pos = static_cast<double>(latestValue) - (beats_.now() - at.beat.timeSec) * fps;
    const double period = (next.timeSec - at.beat.timeSec) * fps;
    const BeatEvidence evidence = beatEvidence(env_, lowEnv_, bassEnv_, pos, period, harmony);
    downbeat_.feed(at.beat.placeInBar, evidence);
  }
  // The previous beat's drums are in: the sections turn a beat after the beat they turn on.
  if (!heard_.empty() && beat.timeSec > heard_.back().beat.timeSec) {
    const HeardBeat& at = heard_.back();
    const double fps = onsets_->fps();
    const double pos = static_cast<double>(latestValue) - (beats_.now() - at.beat.timeSec) * fps;
    const double period = (beat.timeSec - at.beat.timeSec) * fps;
    double strength = 0;
    for (float c : at.harmony) strength += c;
    watchSections(beatEvidence(env_, lowEnv_, bassEnv_, pos, period, {}), strength, at.beat, at.bar);
    // A drop may have moved the 1: this beat's place follows.
    beat.placeInBar = beats_.grid().placeInBar;
  }
  // The 1 moves on a bar boundary: the beat that becomes the 1 is the first of the new bar.
  bool found = false;
  if (barAuto_ && downbeat_.move() && beat.placeInBar == *downbeat_.move()) {
    const int from = beat.placeInBar;
    if (beats_.resync(beat.timeSec)) {
      downbeat_.moved(from);
      relabelHeard(from - 1);
      beat.placeInBar = 1;
      found = true;
      ++oneMoves_;
    }
  }
  if (beat.placeInBar == 1) {
    ++bar_;
    // Phrases count from the 1 the music gave.
    if (found) phraseFrom_ = bar_;
    // Only on a grid the outputs place beats on: a phrase of a guessed grid is no cue.
    if ((bar_ - phraseFrom_) % phraseBars == 0 && beatUsable(beats_.grid(), follower_.state))
      events_.push_back({SectionKind::phrase, beat.timeSec, bar_});
  }
  heard_.push_back({beat, bar_, {}});
  if (heard_.size() > 2 * harmonyAround) heard_.pop_front();
}

void Tracker::watchSections(const BeatEvidence& evidence, double strength, const PlacedBeat& beat, long bar) {
  const SectionWatch::Turn turn = sections_.feed(evidence.low + evidence.accent, strength);
  if (turn == SectionWatch::Turn::breakdown) events_.push_back({SectionKind::breakdown, beat.timeSec, bar});
  if (turn != SectionWatch::Turn::drop) return;
  // The drums land on the 1: a drop elsewhere starts the bar there.
  long dropBar = bar;
  if (barAuto_ && beat.placeInBar != 1 && setOne(beat.timeSec)) {
    ++oneMoves_;
    dropBar = ++bar_;
    for (HeardBeat& h : heard_) {
      if (h.beat.timeSec >= beat.timeSec) h.bar = bar_;
    }
  }
  phraseFrom_ = dropBar;
  events_.push_back({SectionKind::drop, beat.timeSec, dropBar});
  events_.push_back({SectionKind::phrase, beat.timeSec, dropBar});
}

std::vector<SectionEvent> Tracker::takeEvents() {
  if (events_.size() > maxHeldBeats) {
    events_.erase(events_.begin(), events_.end() - static_cast<std::ptrdiff_t>(maxHeldBeats));
  }
  return std::exchange(events_, {});
}

void Tracker::relabelHeard(int shift) {
  for (HeardBeat& h : heard_) h.beat.placeInBar = (h.beat.placeInBar - 1 - shift + 2 * beatsPerBar) % beatsPerBar + 1;
}

bool Tracker::resync(SampleSec press) {
  const int before = beats_.grid().placeInBar;
  if (!beats_.resync(secondsOf(press))) return false;
  // The place the old labels gave the new 1.
  const int shift = (before - beats_.grid().placeInBar + beatsPerBar) % beatsPerBar;
  downbeat_.pressed(shift + 1);
  relabelHeard(shift);
  return true;
}

bool Tracker::setOne(double beatSec) {
  const int before = beats_.grid().placeInBar;
  if (!beats_.resync(beatSec)) return false;
  const int shift = (before - beats_.grid().placeInBar + beatsPerBar) % beatsPerBar;
  downbeat_.moved(shift + 1);
  relabelHeard(shift);
  return true;
}

std::string Tracker::followLevel(double& bpm) {
  const double held = follower_.target;
  const auto near = [](double a, double b, double tol) { return std::abs(a / b - 1) < tol; };
  double level = beatLevel(env_, onsets_->fps(), bpm);
  // The grid at the held tempo may be running in eighths or two-thirds of a slower beat.
  std::optional<ChordLevel> chords;
  if (near(level, held, levelTolerance)) {
    chords = chordLevel();
    if (chords) {
      level = held * chords->ratio;
    } else if (gridInEighths()) {
      level = held / 2;
    }
  }
  std::string note;
  double ratio = 0;
  for (double r : {1.0, 0.5, 2.0, 2.0 / 3.0, 1.5}) {
    if (near(level, held * r, levelTolerance)) {
      ratio = r;
      break;
    }
  }
  if (ratio == 1.0 || ratio == 0) {
    levelCount_ = 0;
    bpm = level;
  } else if (userLevel_) {
    // Half or double time chose the level: the estimate stands at it.
    levelCount_ = 0;
    bpm = level / ratio;
  } else {
    levelCount_ = ratio == levelRatio_ ? levelCount_ + 1 : 1;
    levelRatio_ = ratio;
    // Two-thirds on the chords always waits the confirm time: a straight beat read in 3/2 is the
    // rarer mistake, and chords held for six beats happen in passing.
    const bool triplet = chords && chords->ratio > 0.5;
    const int needed = everLocked_ || triplet ? static_cast<int>(std::ceil(follower_.confirmSec / Follower::updateSec))
                                              : quickLevelCount;
    if (levelCount_ >= needed) {
      // The music's level moved: the held tempo moves with it, its range around it.
      levelCount_ = 0;
      follower_.target = roundToHundredths(held * ratio);
      // Moved on the chords: the grid keeps the beats they change on, not those between.
      if (chords && ratio == chords->ratio) {
        const double period = 60.0 / follower_.target;
        const double now = beats_.now();
        beats_.placeBeat(chords->barSec + std::floor((now - chords->barSec) / period) * period, follower_.target, 1);
      }
      follower_.history.clear();
      follower_.loBpm = std::clamp(std::round(level / std::numbers::sqrt2), minTempoBpm, maxTempoBpm / 2);
      // Half and double time step from the music's octave from now on.
      baseLoBpm_ = follower_.loBpm;
      octaveShift_ = 0;
      restartGrid();
      bpm = level;
      note = "; range now " + rangeText(follower_.loBpm);
    } else {
      // Until then the estimate stands at the held level.
      bpm = level / ratio;
    }
  }
  // A locked grid at the same tempo knows it best: its own period.
  if (const std::optional<double> grid = gridBpm(); grid && near(*grid, bpm, gridAgreement)) bpm = *grid;
  return note;
}

void Tracker::setAutoRange(bool on) {
  if (on == autoRange_) return;
  if (on) {
    // Turned on to have the music choose: a half or double time before no longer holds the level.
    autoRange_ = true;
    levelCount_ = 0;
    userLevel_ = false;
  } else {
    setFixedRange(fixedLoBpm_);
  }
}

void Tracker::setFixedRange(double loBpm) {
  autoRange_ = false;
  fixedLoBpm_ = loBpm;
  follower_.loBpm = loBpm;
  baseLoBpm_ = loBpm;
  octaveShift_ = 0;
  levelCount_ = 0;
  userLevel_ = false;
}

std::optional<double> Tracker::shiftOctave(int octaves) {
  Follower& f = follower_;
  // Exact (a power of two), so a shift and its reverse give back the very same tempo.
  const double current = std::ldexp(f.current, octaves);
  const double target = std::ldexp(f.target, octaves);
  if (!isUsableTempo(current) || !isUsableTempo(target)) return std::nullopt;
  f.setByHand(current);
  f.target = target;
  octaveShift_ += octaves;
  // The octave holds whatever lies in 20-500 once it spans 20-40 or 250-500.
  f.loBpm = std::clamp(std::ldexp(baseLoBpm_, octaveShift_), minTempoBpm, maxTempoBpm / 2);
  beats_.scaleTempo(std::ldexp(1.0, octaves));
  restartGrid();
  // The level the user chose: the music's own no longer moves it.
  userLevel_ = true;
  return f.current;
}

void Tracker::setByHand(double bpm, std::optional<SampleSec> beat, int placeInBar) {
  follower_.setByHand(bpm);
  restartGrid();
  userLevel_ = false;
  if (beat) beats_.placeBeat(secondsOf(*beat), bpm, placeInBar);
}

TrackerReading Tracker::reading() const {
  return {follower_.current, follower_.target, follower_.state, follower_.note, follower_.loBpm, autoRange_};
}

bool Tracker::estimateDueWithin(double nowSec, double leadSec) const {
  return env_.size() >= maxEnv_ / 2 && nowSec - lastEst_ >= Follower::updateSec - leadSec;
}

std::string rangeText(double loBpm) { return formatFixed(loBpm, 0) + "\u2013" + formatFixed(2 * loBpm, 0) + " BPM"; }

}  // namespace ostinel
