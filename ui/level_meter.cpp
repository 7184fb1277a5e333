/*
 * Draws the level as a bar over a track. The raw level is stored, and its width and colour are
 * worked out at each paint.
 */
#include "ui/level_meter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/brand.h"

namespace ostinel {

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
  setFixedHeight(2);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelMeter::setLevel(double level) {
  if (level == level_) return;
  level_ = level;
  update();
}

double LevelMeter::barWidth() const {
  // Infinity fills the bar, while NaN fails the comparison and leaves it empty. A level of 1.4 is
  // held to 1.
  const double l = std::isfinite(level_) ? std::clamp(level_, 0.0, 1.0) : (level_ > 0 ? 1.0 : 0.0);
  return width() * l;
}

QColor LevelMeter::barColor() const { return level_ > 0.95 ? Brand::signal() : withOpacity(Brand::music(), 0.8); }

void LevelMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Brand::smoke());
  const double w = barWidth();
  if (w > 0) p.fillRect(QRectF(0, 0, w, height()), barColor());
}

}  // namespace ostinel
