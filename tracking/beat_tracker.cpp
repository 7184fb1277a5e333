#include "tracking/beat_tracker.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace ostinel {
namespace {

// Comb offsets are scanned at half an envelope value, then refined by a parabola.
constexpr double scanStepValues = 0.5;

}  // namespace

BeatTracker::BeatTracker(double fps, double firstValueSec)
    : fps_(fps > 0 && std::isfinite(fps) ? fps : 1.0), first_(firstValueSec) {
  ring_.assign(static_cast<std::size_t>(std::ceil(historySec * fps_)) + 2, 0.0f);
  lowRing_.assign(ring_.size(), 0.0f);
  reset(firstValueSec);
}

void BeatTracker::reset(double firstValueSec) {
  first_ = firstValueSec;
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  std::fill(lowRing_.begin(), lowRing_.end(), 0.0f);
  count_ = 0;
  bpm_ = 0;
  periodDev_ = 0;
  locked_ = false;
  anchor_ = firstValueSec;
  measureAt_ = firstValueSec;
  measurePending_ = true;
  pulseRef_ = 0;
  farCount_ = 0;
  offCount_ = 0;
  offTwin_ = -1;
  shiftBeats_ = 0;
  avoidBeats_ = 0;
  place_ = 0;
  beatCount_ = 0;
  heard_.clear();
  grid_ = {};
}

void BeatTracker::jumped() { heard_.clear(); }

std::optional<double> BeatTracker::heardBpm(std::size_t beats) const {
  if (beats < 3 || heard_.size() < beats) return std::nullopt;
  // All the beats kept: the longer the line, the less one beat's instrument moves it. A note just
  // before a beat is now and then heard as the beat, so the line is the median of the slopes
  // between beats half the span or more apart (Theil-Sen), then the least squares of the beats
  // near it.
  const auto span = static_cast<double>(heard_.back().beat - heard_.front().beat);
  std::vector<double> slopes;
  slopes.reserve(heard_.size() * heard_.size() / 4);
  for (std::size_t i = 0; i < heard_.size(); ++i) {
    for (std::size_t j = heard_.size(); j-- > i + 1;) {
      const auto lag = static_cast<double>(heard_[j].beat - heard_[i].beat);
      if (lag < 0.5 * span) break;
      slopes.push_back((heard_[j].timeSec - heard_[i].timeSec) / lag);
    }
  }
  if (slopes.empty()) return std::nullopt;
  const auto mid = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2);
  std::nth_element(slopes.begin(), mid, slopes.end());
  const double slope = *mid;
  if (!(slope > 0)) return std::nullopt;
  const auto k = [&](const Heard& h) { return static_cast<double>(h.beat - heard_.front().beat); };
  std::vector<double> offsets;
  offsets.reserve(heard_.size());
  for (const Heard& h : heard_) offsets.push_back(h.timeSec - heard_.front().timeSec - slope * k(h));
  const auto midOffset = offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2);
  std::nth_element(offsets.begin(), midOffset, offsets.end());
  const double icept = *midOffset;
  double n = 0;
  double sk = 0;
  double st = 0;
  double skk = 0;
  double skt = 0;
  for (const Heard& h : heard_) {
    const double t = h.timeSec - heard_.front().timeSec;
    if (std::abs(t - icept - slope * k(h)) > heardOffBeats * slope) continue;
    n += 1;
    sk += k(h);
    st += t;
    skk += k(h) * k(h);
    skt += k(h) * t;
  }
  const double d = n * skk - sk * sk;
  if (n < heardKeptShare * static_cast<double>(heard_.size()) || !(d > 0)) return std::nullopt;
  const double fitted = (n * skt - sk * st) / d;
  if (!(fitted > 0)) return std::nullopt;
  return 60.0 / fitted;
}

double BeatTracker::now() const { return first_ + static_cast<double>(std::max<std::int64_t>(count_ - 1, 0)) / fps_; }

double BeatTracker::valueAt(double timeSec) const {
  const double u = (timeSec - first_) * fps_;
  const auto cap = static_cast<std::int64_t>(ring_.size());
  // Times before the first value, after the newest one or NaN read as silence.
  if (!(u >= 0) || u > static_cast<double>(count_ - 1)) return 0;
  const auto i = static_cast<std::int64_t>(u);
  if (i < count_ - cap + 1) return 0;  // older than the history kept
  const double f = u - static_cast<double>(i);
  const double a = ring_[static_cast<std::size_t>(i % cap)];
  // The newest value has no successor yet; the next slot would hold stale data.
  const double b = i + 1 < count_ ? ring_[static_cast<std::size_t>((i + 1) % cap)] : a;
  return a + f * (b - a);
}

double BeatTracker::lowPeak(double timeSec, double halfWidthSec) const {
  const auto cap = static_cast<std::int64_t>(lowRing_.size());
  const auto from = std::max<std::int64_t>(
      {static_cast<std::int64_t>(std::ceil((timeSec - halfWidthSec - first_) * fps_)), count_ - cap + 1, 0});
  const auto to = std::min<std::int64_t>(
      static_cast<std::int64_t>(std::floor((timeSec + halfWidthSec - first_) * fps_)), count_ - 1);
  float peak = 0;
  for (std::int64_t i = from; i <= to; ++i) peak = std::max(peak, lowRing_[static_cast<std::size_t>(i % cap)]);
  return peak;
}

double BeatTracker::kickAt(double offsetSec, double periodSec) const {
  const double hw = offBeatWindowBeats * periodSec;
  double sum = 0;
  for (int j = 0; j < offBeatBars * beatsPerBar; ++j) sum += lowPeak(anchor_ + offsetSec - j * periodSec, hw);
  return sum;
}

bool BeatTracker::kickHolds(double offsetSec, double periodSec) const {
  const double here = kickAt(0, periodSec);
  return here > minPulse && here >= kickAt(offsetSec, periodSec);
}

std::optional<double> BeatTracker::kickTwinWins(double periodSec) {
  const double hw = offBeatWindowBeats * periodSec;
  const int points = offBeatBars * beatsPerBar;
  // Where the kick may stand instead, in beats after the grid's: the 8th off-beat, and the
  // swung 8th or a triplet's notes.
  constexpr double twinBeats[] = {-0.5, -1.0 / 3.0, 1.0 / 3.0};
  double on[offBeatBars * beatsPerBar];
  double onSum = 0;
  for (int j = 0; j < points; ++j) {
    on[j] = lowPeak(anchor_ - j * periodSec, hw);
    onSum += on[j];
  }
  int best = -1;
  double bestSum = 0;
  for (int c = 0; c < static_cast<int>(std::size(twinBeats)); ++c) {
    double sum = 0;
    int won = 0;
    for (int j = 0; j < points; ++j) {
      const double b = lowPeak(anchor_ + (twinBeats[c] - j) * periodSec, hw);
      sum += b;
      won += b > on[j];
    }
    if (sum > offBeatRatio * onSum && sum > minPulse && won >= points - offBeatMisses && sum > bestSum) {
      best = c;
      bestSum = sum;
    }
  }
  offCount_ = best >= 0 && best == offTwin_ ? offCount_ + 1 : (best >= 0 ? 1 : 0);
  offTwin_ = best;
  if (offCount_ < (grid_.confidence < weakConfidence ? weakOffBeatCount : offBeatCount)) return std::nullopt;
  return twinBeats[best];
}

double BeatTracker::combAt(double anchorSec, double periodSec, double offsetSec, double olderWeight) const {
  double sum = 0;
  double w = 1;
  for (int j = 0; j < combBeats; ++j) {
    // With a weight of 0.85 the pulses count 1, 0.85, 0.72 and 0.61. The sum isn't normalized, so
    // peaks compare only under equal weights.
    sum += w * valueAt(anchorSec + offsetSec - j * periodSec);
    w *= olderWeight;
  }
  return sum;
}

BeatTracker::Comb BeatTracker::bestOffset(double anchorSec, double periodSec, double fromSec, double toSec,
                                          double olderWeight) const {
  const double step = scanStepValues / fps_;
  const int n = std::max(1, static_cast<int>((toSec - fromSec) / step) + 1);
  Comb best;
  best.peak = -1;
  double prev = 0;
  double sum = 0;
  int at = 0;
  double before = 0;
  double after = 0;
  for (int k = 0; k < n; ++k) {
    const double v = combAt(anchorSec, periodSec, fromSec + k * step, olderWeight);
    sum += v;
    // Strictly greater, so the earliest of equal peaks wins.
    if (v > best.peak) {
      best.peak = v;
      at = k;
      before = k > 0 ? prev : v;
      after = v;  // filled in on the next step
    } else if (k == at + 1) {
      after = v;
    }
    prev = v;
  }
  best.mean = sum / n;
  double shift = 0;
  const double d = before - 2 * best.peak + after;
  // Vertex of the parabola through three neighbours: 2, 4, 3 gives d = -3 and a shift of 1/6 step
  // towards the 3. At the edges of the span a neighbour is absent, so the peak stays unrefined.
  if (at > 0 && at + 1 < n && d < 0) shift = std::clamp(0.5 * (before - after) / d, -0.5, 0.5);
  best.offsetSec = fromSec + (at + shift) * step;
  return best;
}

std::optional<PlacedBeat> BeatTracker::feed(float value, float low, double bpm) {
  const double t = first_ + static_cast<double>(count_) / fps_;
  const auto slot = static_cast<std::size_t>(count_ % static_cast<std::int64_t>(ring_.size()));
  ring_[slot] = std::isfinite(value) ? value : 0.0f;
  lowRing_[slot] = std::isfinite(low) ? low : 0.0f;
  ++count_;
  if (std::isfinite(bpm) && bpm > 0) {
    const double b = std::clamp(bpm, minBpm, maxBpm);
    if (bpm_ > 0 && std::abs(b / bpm_ - 1) <= sameTempo) {
      // The same tempo, known a little better: the period the grid learnt stays as it was.
      periodDev_ = std::clamp((1 + periodDev_) * b / bpm_ - 1, -maxPeriodDev, maxPeriodDev);
    } else if (b != bpm_) {
      // A new tempo from the music replaces what the grid had learnt about the old one.
      periodDev_ = 0;
      jumped();
    }
    bpm_ = b;
  }
  if (bpm_ == 0) return std::nullopt;
  const double nominal = 60.0 / bpm_;

  std::optional<PlacedBeat> placed;
  if (locked_ && t >= grid_.nextBeatSec) {
    place_ = place_ % beatsPerBar + 1;
    ++beatCount_;
    placed = PlacedBeat{grid_.nextBeatSec, place_};
    anchor_ = grid_.nextBeatSec;
    grid_.valid = true;
    grid_.lastBeatSec = anchor_;
    grid_.placeInBar = place_;
    grid_.periodSec = nominal * (1 + periodDev_);
    grid_.nextBeatSec = anchor_ + grid_.periodSec;
    measureAt_ = anchor_ + 0.5 * grid_.periodSec;
    measurePending_ = true;
  }
  if (measurePending_ && t >= measureAt_) {
    measure(nominal);
    judge();
  }
  return placed;
}

void BeatTracker::measure(double nominalSec) {
  const double period = nominalSec * (1 + periodDev_);
  // The whole beat around the anchor, up to the newest value.
  const double half = 0.5 * period - 1.0 / fps_;
  const Comb full = bestOffset(anchor_, period, -half, half, combOlderWeight);
  const double contrast = full.peak - full.mean;
  pulseRef_ = std::max(contrast, pulseRef_ * refDecayPerBeat);
  const bool salient = contrast >= minPulse && contrast >= salienceMin * pulseRef_;

  if (!locked_) {
    // Two pulses of the comb must lie on music before the first beat is trusted.
    if (salient && anchor_ - first_ >= 1.5 * period) {
      locked_ = true;
      measurePending_ = false;
      grid_.nextBeatSec = anchor_ + full.offsetSec + period;
      grid_.periodSec = period;
      grid_.confidence = confidenceGain * std::clamp(contrast / pulseRef_, 0.0, 1.0);
    } else {
      anchor_ += nominalSec;
      measureAt_ = anchor_ + 0.5 * nominalSec;
    }
    return;
  }
  measurePending_ = false;

  if (!salient) {
    // No clear pulse: free-run at the given tempo.
    periodDev_ *= 0.5;
    farCount_ = 0;
    grid_.confidence *= 1 - confidenceGain;
    grid_.periodSec = nominalSec * (1 + periodDev_);
    grid_.nextBeatSec = anchor_ + grid_.periodSec;
    return;
  }
  if (shiftBeats_ != 0) {
    // Moved from outside: the next beat comes that much later, and the old phase stays behind.
    grid_.nextBeatSec = anchor_ + (1 + shiftBeats_) * grid_.periodSec;
    avoidBeats_ = -shiftBeats_;
    shiftBeats_ = 0;
    jumped();
    farCount_ = 0;
    offCount_ = 0;
    return;
  }
  if (const std::optional<double> twin = kickTwinWins(period)) {
    // The kick says the beat is elsewhere in the beat: the grid moves there in one step, its next
    // beat after the newest value.
    offCount_ = 0;
    offTwin_ = -1;
    farCount_ = 0;
    double next = anchor_ + (*twin + 1) * grid_.periodSec;
    if (next <= now()) next += grid_.periodSec;
    grid_.nextBeatSec = next;
    grid_.confidence *= 1 - confidenceGain;
    jumped();
    return;
  }
  const double nearSec = nearBeats * period;
  const Comb near = bestOffset(anchor_, period, -nearSec, nearSec, combOlderWeight);
  // The off-beat's hats and the swung 8th's notes can outweigh the beat in the full band: the
  // grid does not move there while the kick band holds it where it is, nor back to a phase it was
  // moved away from.
  const bool avoided = avoidBeats_ != 0 && std::abs(full.offsetSec / period - avoidBeats_) < avoidWindowBeats;
  const bool far = std::abs(full.offsetSec) > nearSec && full.peak > switchRatio * near.peak &&
                   !kickHolds(full.offsetSec, period) && !avoided;
  // The correction follows this beat's onset above all: the older pulses only steady it.
  const Comb local = bestOffset(anchor_, period, -nearSec, nearSec, trackOlderWeight);
  farCount_ = far ? farCount_ + 1 : 0;
  const double support = std::clamp((near.peak - full.mean) / pulseRef_, 0.0, 1.0);
  // A grid without recent support (after a breakdown) moves at the first clear disagreement.
  if (farCount_ >= (grid_.confidence < weakConfidence ? 1 : switchBeatCount)) {
    farCount_ = 0;
    grid_.nextBeatSec = anchor_ + full.offsetSec + grid_.periodSec;
    grid_.confidence *= 1 - confidenceGain;
    jumped();
    return;
  }
  const double maxStep = maxStepBeats * period;
  const double correction = std::clamp(phaseGain * local.offsetSec, -maxStep, maxStep);
  periodDev_ = std::clamp(periodDev_ + periodGain * local.offsetSec / period, -maxPeriodDev, maxPeriodDev);
  grid_.periodSec = nominalSec * (1 + periodDev_);
  grid_.nextBeatSec = anchor_ + correction + grid_.periodSec;
  grid_.confidence += confidenceGain * (support - grid_.confidence);
  heard_.push_back({beatCount_, anchor_ + local.offsetSec});
  if (heard_.size() > maxHeard) heard_.pop_front();
}

// Between the two thresholds the flag keeps its value, so small swings in confidence don't toggle
// it.
void BeatTracker::judge() {
  if (grid_.confidence >= confidentFrom) grid_.confident = grid_.valid;
  if (grid_.confidence < confidentDownTo) grid_.confident = false;
}

// Only renumbers the beats; their times stay.
bool BeatTracker::resync(double pressSec) {
  if (!grid_.valid || !(grid_.periodSec > 0) || !std::isfinite(pressSec)) return false;
  const double k = std::round((pressSec - grid_.lastBeatSec) / grid_.periodSec);
  // The latest beat's place when the beat k beats from it is the 1.
  const auto m = static_cast<long>(std::fmod(-k, static_cast<double>(beatsPerBar)));
  // fmod keeps the sign, so m runs from -3 to 3 and the added 4 makes it non-negative. A press
  // nearest the next beat (k = 1) gives m = -1 and place 4, so that next beat is the 1.
  place_ = static_cast<int>((m + beatsPerBar) % beatsPerBar) + 1;
  grid_.placeInBar = place_;
  return true;
}

void BeatTracker::scaleTempo(double factor) {
  if (!(factor > 0) || !std::isfinite(factor)) return;
  if (bpm_ > 0) bpm_ = std::clamp(bpm_ * factor, minBpm, maxBpm);
  if (!grid_.valid) return;
  const double oldPeriod = grid_.periodSec;
  double anchor = grid_.lastBeatSec;
  int place = grid_.placeInBar;
  if (factor < 1) {
    // Every other beat: an even place's beat is dropped and the odd one before it anchors the grid.
    if (place % 2 == 0) anchor -= oldPeriod;
    place = (place + 1) / 2;
  } else {
    // Twice as many: each old beat starts a half bar, 1 or 3.
    place = (2 * place - 2) % beatsPerBar + 1;
  }
  grid_.periodSec = oldPeriod / factor;
  grid_.lastBeatSec = anchor;
  grid_.nextBeatSec = anchor + grid_.periodSec;
  grid_.placeInBar = place;
  place_ = place;
  anchor_ = anchor;
  measureAt_ = anchor + 0.5 * grid_.periodSec;
  farCount_ = 0;
  offCount_ = 0;
  offTwin_ = -1;
  shiftBeats_ = 0;
  avoidBeats_ = 0;
  jumped();
}

void BeatTracker::shiftPhase(double beats) {
  if (std::isfinite(beats) && beats > 0 && beats < 1) shiftBeats_ = beats;
}

void BeatTracker::placeBeat(double beatSec, double bpm, int placeInBar) {
  if (!std::isfinite(beatSec) || !std::isfinite(bpm) || !(bpm > 0)) return;
  shiftBeats_ = 0;
  avoidBeats_ = 0;
  jumped();
  bpm_ = std::clamp(bpm, minBpm, maxBpm);
  periodDev_ = 0;
  locked_ = true;
  farCount_ = 0;
  offCount_ = 0;
  offTwin_ = -1;
  place_ = std::clamp(placeInBar, 1, beatsPerBar);
  anchor_ = beatSec;
  grid_.valid = true;
  grid_.lastBeatSec = beatSec;
  grid_.periodSec = 60.0 / bpm_;
  grid_.nextBeatSec = beatSec + grid_.periodSec;
  grid_.placeInBar = place_;
  measureAt_ = beatSec + 0.5 * grid_.periodSec;
  measurePending_ = true;
}

}  // namespace ostinel
