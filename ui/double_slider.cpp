/*
 * Maps a real range onto integer positions counted from the minimum, 1000 per unit: with a range
 * of 0.5 to 3, 1.2 sits at position 700. Values outside the range are clamped.
 */
#include "ui/double_slider.h"

#include <algorithm>
#include <cmath>

namespace ostinel {

DoubleSlider::DoubleSlider(double min, double max, double keyStep, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), min_(min), max_(max) {
  setRange(0, static_cast<int>(std::lround((max - min) * stepsPerUnit)));
  setSingleStep(static_cast<int>(std::lround(keyStep * stepsPerUnit)));
  setPageStep(static_cast<int>(std::lround(keyStep * 5 * stepsPerUnit)));
  setTickPosition(QSlider::NoTicks);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QSlider::valueChanged, this, [this](int) {
    if (onMoved) onMoved(doubleValue());
  });
}

void DoubleSlider::setDouble(double v) {
  // Blocking valueChanged keeps onMoved silent, so a handler may call this from inside onMoved
  // without recursing.
  const QSignalBlocker block(this);
  setValue(static_cast<int>(std::lround((std::clamp(v, min_, max_) - min_) * stepsPerUnit)));
}

double DoubleSlider::doubleValue() const { return min_ + value() / stepsPerUnit; }

void DoubleSlider::moveTo(double v) {
  // Signals stay on here; an unchanged position still reports nothing.
  setValue(static_cast<int>(std::lround((std::clamp(v, min_, max_) - min_) * stepsPerUnit)));
}

}  // namespace ostinel
