#include "engine/outputs/midi_clock_schedule.h"

#include <algorithm>
#include <cmath>

namespace ostinel {

std::size_t midiBytes(MidiClockMessage message, std::uint8_t (&out)[3]) {
  switch (message) {
    case MidiClockMessage::clock: out[0] = 0xF8; return 1;
    case MidiClockMessage::start: out[0] = 0xFA; return 1;
    case MidiClockMessage::stop: out[0] = 0xFC; return 1;
    case MidiClockMessage::songPositionZero:
      out[0] = 0xF2;
      out[1] = 0;
      out[2] = 0;
      return 3;
  }
  return 0;
}

void MidiClockSchedule::reset() {
  // A far end that was playing may still be: it hears Stop and Song Position 0 before the new Start.
  // Whatever went out last may not have reached it (a client closed in its cycle loses that cycle's
  // messages), so that follows anything ever written.
  placeAgain_ = written_;
  anchorSec_.reset();
  measuredRateHz_.reset();
  offLine_ = false;
  next_.reset();
  index_ = 0;
  aligned_ = false;
  lastFrame_ = 0;  // a new server's frames begin below the old one's
  started_ = false;
  stopSent_ = false;
  farSinceSec_.reset();
  replace_ = false;
  pendingOneSec_.reset();
}

double MidiClockSchedule::heardSec(const MidiPeriod& period, double frame) const {
  return lineSec_ + (frame + period.latencyFrames - lineFrame_) * lineSecPerFrame_ + offsetSec_;
}

std::optional<double> MidiClockSchedule::followTime(const MidiPeriod& period) {
  const double first = static_cast<double>(period.firstFrame);
  const auto beginAt = [&] {
    anchorSec_ = newerSec_ = lineSec_ = period.firstSec;
    anchorFrame_ = newerFrame_ = lineFrame_ = first;
    offLine_ = false;
  };
  if (!anchorSec_) {
    beginAt();
    rateHz_ = measuredRateHz_.value_or(period.rateHz);
    lineSecPerFrame_ = 1 / rateHz_;
    return std::nullopt;
  }
  const double predicted = lineSec_ + (first - lineFrame_) * lineSecPerFrame_;
  const double off = period.firstSec - predicted;
  lineSec_ = predicted;
  lineFrame_ = first;
  // A cycle is read late, never early (the thread woke late): one read late, or the first of a jump,
  // leaves the line where it is; what the next period confirms is taken.
  const bool jumped = std::abs(off) > timeJumpSec;
  const bool odd = jumped || off > maxLateSec;
  if (odd && !offLine_) {
    offLine_ = true;
    return std::nullopt;
  }
  offLine_ = odd;
  if (jumped) {
    // The rate is measured again from here; the one measured before goes on meanwhile.
    beginAt();
    return off;
  }
  // The line follows the periods' times, and its slope follows a rate off the one in use, so that
  // neither lags behind.
  lineSec_ += lineGain * off;
  lineSecPerFrame_ += lineGain * lineGain / 4 * off / period.frames;
  // The rate from the line's times, which a late read doesn't move.
  if (lineSec_ - newerSec_ >= rateWindowSec) {
    anchorSec_ = newerSec_;
    anchorFrame_ = newerFrame_;
    newerSec_ = lineSec_;
    newerFrame_ = first;
  }
  if (const double span = lineSec_ - *anchorSec_; span >= rateSpanSec)
    measuredRateHz_ = std::clamp((first - anchorFrame_) / span, period.rateHz * (1 - maxRateRatio),
                                 period.rateHz * (1 + maxRateRatio));
  const double rateHz = measuredRateHz_.value_or(period.rateHz);
  // The line's slope keeps what it learnt beyond the rate in use when that is measured again.
  lineSecPerFrame_ += 1 / rateHz - 1 / rateHz_;
  rateHz_ = rateHz;
  return std::nullopt;
}

namespace {

// Whether `heard` lies within `toleranceSec` of `oneSec` plus whole bars.
bool onBarStart(double heard, double oneSec, double barSec, double toleranceSec) {
  if (!(barSec > 0)) return false;
  const double bars = std::round((heard - oneSec) / barSec);
  return std::abs(heard - (oneSec + bars * barSec)) < toleranceSec;
}

}  // namespace

struct MidiClockSchedule::Out {
  std::span<MidiClockEvent> events;
  double first = 0;  // the period's first frame
  std::size_t count = 0;
  std::size_t room() const { return events.size() - count; }
};

void MidiClockSchedule::emit(Out& out, double frame, MidiClockMessage message) {
  lastFrame_ = frame;
  written_ = true;
  out.events[out.count++] = {static_cast<std::uint32_t>(frame - out.first), message};
}

void MidiClockSchedule::rewind(Out& out, double frame) {
  emit(out, frame, MidiClockMessage::stop);
  emit(out, frame, MidiClockMessage::songPositionZero);
  started_ = false;
}

void MidiClockSchedule::takeResync(Out& out, const MidiResync& resync) {
  if (resync.number == resyncSeen_) return;
  resyncSeen_ = resync.number;
  if (resync.hasOne && resync.periodSec > 0 && std::isfinite(secondsOf(resync.oneSec))) {
    pendingOneSec_ = secondsOf(resync.oneSec);
    pendingBarSec_ = beatsPerBar * resync.periodSec;
  } else if (out.room() >= 2) {
    // No 1 to start on: stop at once and wait for the grid's 1 as at the beginning.
    rewind(out, out.first);
    placeAgain_ = false;
    pendingOneSec_.reset();
  }
}

double MidiClockSchedule::dropMissed(double first, double spacing, std::optional<double> jump) {
  // What the far end went without: the time the server stood still, and the clocks whose frames went by
  // unwritten. Those are dropped (the clock keeps its own place in frames): sent late they would be a burst.
  double lostSec = jump ? std::abs(*jump) : 0;
  if (!next_) {
    next_ = first;
  } else if (std::round(*next_) < first) {
    const double missed = std::ceil((first - 0.5 - *next_) / spacing);
    *next_ += missed * spacing;
    lostSec += missed * spacing * lineSecPerFrame_;
  }
  return lostSec;
}

bool MidiClockSchedule::startIfDue(Out& out, double frame, double heard, double toleranceSec, const MidiClockPlan& plan,
                                   bool grid) {
  if (replace_) {
    if (out.room() < 3) return false;
    rewind(out, frame);
    replace_ = false;
    farSinceSec_.reset();
  }
  if (pendingOneSec_ && index_ == 0 && onBarStart(heard, *pendingOneSec_, pendingBarSec_, toleranceSec)) {
    if (out.room() < 4) return false;
    rewind(out, frame);
    emit(out, frame, MidiClockMessage::start);
    started_ = true;
    pendingOneSec_.reset();
  } else if (!started_ && !pendingOneSec_ && grid && aligned_ && index_ == 0) {
    const double oneSec =
        secondsOf(plan.lastBeatSec) - (std::clamp(plan.placeInBar, 1, beatsPerBar) - 1) * plan.periodSec;
    if (onBarStart(heard, oneSec, beatsPerBar * plan.periodSec, toleranceSec)) {
      if (out.room() < 2) return false;
      emit(out, frame, MidiClockMessage::start);
      started_ = true;
    }
  }
  return true;
}

double MidiClockSchedule::steer(const MidiPeriod& period, const MidiClockPlan& plan, double at, double spacing,
                                int& index) {
  const double secPerFrame = lineSecPerFrame_;
  const double slotSec = plan.periodSec / clocksPerBeat;
  const double nextHeard = heardSec(period, at + spacing);
  const bool counted = started_ && !pendingOneSec_;
  double targetSec = 0;
  if (counted) {
    // The clock's own beat is the grid's beat nearest where that beat began.
    const double beatBegan = nextHeard - index * slotSec;
    const double beats = std::round((beatBegan - secondsOf(plan.lastBeatSec)) / plan.periodSec);
    targetSec = secondsOf(plan.lastBeatSec) + beats * plan.periodSec + index * slotSec;
  } else {
    // Nothing counts the clocks yet: the nearest slot of the grid, whichever place in the beat it is.
    const double slots = std::round((nextHeard - secondsOf(plan.lastBeatSec)) / slotSec);
    targetSec = secondsOf(plan.lastBeatSec) + slots * slotSec;
    const long place = static_cast<long>(slots) % clocksPerBeat;
    index = static_cast<int>((place + clocksPerBeat) % clocksPerBeat);
  }
  const double errorFrames = (nextHeard - targetSec) / secPerFrame;
  if (counted && std::abs(nextHeard - targetSec) > replaceBeyondBeats * plan.periodSec) {
    if (!farSinceSec_) farSinceSec_ = nextHeard;
    replace_ = nextHeard - *farSinceSec_ >= replaceAfterSec;
  } else {
    farSinceSec_.reset();
  }
  aligned_ = true;
  double step = spacing;
  // While the far end plays (a resync waiting for its 1) the clock only bends, like a counted one.
  if (!counted && !started_) {
    step = spacing - errorFrames;
    const double slotFrames = slotSec / secPerFrame;
    if (step < spacing / 2) {
      step += slotFrames;
      index = (index + 1) % clocksPerBeat;
    } else if (step > 1.5 * spacing) {
      step -= slotFrames;
      index = (index + clocksPerBeat - 1) % clocksPerBeat;
    }
    return std::clamp(step, spacing / 2, 1.5 * spacing);
  }
  if (std::abs(errorFrames) * secPerFrame > deadbandSec) {
    const double bound = maxBendRatio * spacing;
    step = spacing - std::clamp(bendGain * errorFrames, -bound, bound);
  }
  return step;
}

std::size_t MidiClockSchedule::plan(const MidiPeriod& period, const MidiClockPlan& plan, const MidiResync& resync,
                                    std::span<MidiClockEvent> events) {
  if (events.empty() || period.frames == 0 || !(period.rateHz > 0) || !std::isfinite(period.firstSec)) return 0;
  Out out{events, static_cast<double>(period.firstFrame)};
  const double end = out.first + period.frames;

  if (plan.stopped) {
    if (!stopSent_) emit(out, out.first, MidiClockMessage::stop);
    stopSent_ = true;
    started_ = false;
    placeAgain_ = false;
    return out.count;
  }
  stopSent_ = false;
  takeResync(out, resync);
  const std::optional<double> jump = followTime(period);
  if (!(plan.bpm > 0) || !std::isfinite(plan.bpm)) {
    next_.reset();
    return out.count;
  }

  const double spacing = 60.0 / plan.bpm / clocksPerBeat * rateHz_;  // frames
  const bool grid = plan.onBeat && plan.periodSec > 0 && std::isfinite(secondsOf(plan.lastBeatSec)) &&
                    std::abs(plan.periodSec * plan.bpm / 60 - 1) <= maxGridTempoMismatch;
  const double lostSec = dropMissed(out.first, spacing, jump);
  // Lost more than bends take back soon: placed again at once, as after a resync without a 1.
  placeAgain_ = placeAgain_ || (started_ && !pendingOneSec_ && lostSec > replaceBeyondBeats * 60 / plan.bpm);
  if (placeAgain_ && out.room() >= 2) {
    rewind(out, out.first);
    placeAgain_ = false;
    replace_ = false;
    farSinceSec_.reset();
  }

  while (out.room() > 0) {
    const double at = *next_;
    const double frame = std::max({std::round(at), out.first, lastFrame_});
    if (frame >= end) break;
    const double toleranceSec = spacing * lineSecPerFrame_ / 2;
    if (!startIfDue(out, frame, heardSec(period, frame), toleranceSec, plan, grid)) break;
    emit(out, frame, MidiClockMessage::clock);

    // The next clock: a spacing on, steered onto the grid.
    int index = (index_ + 1) % clocksPerBeat;
    const double step = grid ? steer(period, plan, at, spacing, index) : spacing;
    index_ = index;
    next_ = at + step;
  }
  return out.count;
}

}  // namespace ostinel
