/*
 * Turns a heard beat grid into a row of marks with the current beat's mark lit. showGrid stores
 * the grid and runs or stops the timer; each tick recomputes the lit place from the clock, and
 * painting reads only that stored place.
 */
#include "ui/beat_marks.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "common/clock.h"
#include "ui/brand.h"

namespace ostinel {

int placeAt(const HeardGrid& grid, double nowSec) {
  // Written as a negated comparison so that a NaN period is rejected too, before the division
  // below.
  if (!grid.valid || !(grid.periodSec > 0) || !std::isfinite(nowSec)) return 0;
  // Before the latest beat (a clock read a little early): that beat's place.
  const double beats = std::max(0.0, std::floor((nowSec - secondsOf(grid.lastBeatSec)) / grid.periodSec));
  // Zero-based so the remainder wraps: place 4 plus 1 beat in a bar of 4 gives 3 + 1 = 4,
  // remainder 0, so place 1.
  const double place = std::fmod(static_cast<double>(grid.placeInBar - 1) + beats, beatsPerBar);
  return static_cast<int>(place) + 1;
}

BeatMarks::BeatMarks(Now now, QWidget* parent) : QWidget(parent), now_(std::move(now)), timer_(new QTimer(this)) {
  if (!now_) now_ = [clock = SteadyClock()] { return clock.nowSec(); };
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  timer_->setInterval(refreshMs);
  connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
}

void BeatMarks::showGrid(const HeardGrid& grid, bool usable) {
  grid_ = grid;
  usable_ = usable && grid.valid;
  // Starting a running timer would restart its interval, so frequent grid updates could keep
  // postponing the tick.
  if (usable_ && !timer_->isActive()) timer_->start();
  if (!usable_) timer_->stop();
  refresh();
}

void BeatMarks::refresh() {
  const int lit = usable_ ? placeAt(grid_, now_()) : 0;
  // Repaints only when the place changes, not on every tick.
  if (lit == lit_) return;
  lit_ = lit;
  update();
}

QSize BeatMarks::sizeHint() const {
  return {accentMarkPx + (beatsPerBar - 1) * (markPx + gapPx) + gapPx, accentMarkPx};
}

void BeatMarks::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  const int mid = height() / 2;
  int x = 0;
  for (int place = 1; place <= beatsPerBar; ++place) {
    const int side = place == 1 ? accentMarkPx : markPx;
    QColor color = withOpacity(Brand::bone(), 0.12);
    // Places start at 1, so a lit_ of 0 matches no mark and all stay dim.
    if (place == lit_) color = place == 1 ? Brand::music() : withOpacity(Brand::music(), 0.7);
    p.fillRect(QRect(x, mid - side / 2, side, side), color);
    x += side + gapPx;
  }
}

}  // namespace ostinel
