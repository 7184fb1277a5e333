/*
 * Builds two slider rows that edit the glide and confirm settings. A user move arrives through
 * onMoved, is rounded to the setting's step and goes to a setter. The setter updates the handle,
 * the shared settings, the value text and the store, in that order.
 */
#include "ui/feel_section.h"

#include <cmath>

#include "ui/brand.h"

namespace ostinel {

namespace {

QString glideText(double glide) { return QString::asprintf("%.1f BPM/s", glide); }
QString confirmText(double confirm) { return QString::asprintf("%.0f s", confirm); }

}  // namespace

// A position of 1.26 gives 12.6, rounds to 13 and is stored as 1.3.
double glideFromSlider(double v) { return std::round(v * 10) / 10; }
double confirmFromSlider(double v) { return std::round(v); }

FeelSection::FeelSection(StoredSettings& settings, Settings& store, QWidget* parent)
    : ChapterSection(QStringLiteral("02"), QStringLiteral("Feel"), 12, parent), settings_(settings), store_(store) {
  const QString sliderStyle =
      QStringLiteral(
          "QSlider::groove:horizontal { height: 4px; background: %1; }"
          "QSlider::sub-page:horizontal { background: %2; }"
          "QSlider::add-page:horizontal { background: %1; }"
          "QSlider::handle:horizontal { background: %2; width: 14px; margin: -5px 0; border-radius: 7px; }"
          "QSlider::sub-page:horizontal:disabled { background: %3; }"
          "QSlider::handle:horizontal:disabled { background: %4; }")
          .arg(cssColor(Brand::smoke()), cssColor(Brand::bone()), cssColor(withOpacity(Brand::bone(), 0.3)),
               cssColor(Brand::ash()));
  glideRow_ = new Row(QStringLiteral("Glide"), true);
  glideSlider_ = new DoubleSlider(Settings::glide.min, Settings::glide.max, 0.1);
  glideSlider_->setStyleSheet(sliderStyle);
  glideSlider_->onMoved = [this](double v) { setGlide(glideFromSlider(v)); };
  glideRow_->addControl(glideSlider_, 1);
  addRow(glideRow_);
  confirmRow_ = new Row(QStringLiteral("Confirm"), true);
  confirmSlider_ = new DoubleSlider(Settings::confirm.min, Settings::confirm.max, 1);
  confirmSlider_->setStyleSheet(sliderStyle);
  confirmSlider_->onMoved = [this](double v) { setConfirm(confirmFromSlider(v)); };
  confirmRow_->addControl(confirmSlider_, 1);
  addRow(confirmRow_);

  // The handlers are already attached, but setDouble does not report, so showing the initial
  // values writes nothing to the store.
  glideSlider_->setDouble(settings_.glide);
  glideRow_->setValue(glideText(settings_.glide));
  confirmSlider_->setDouble(settings_.confirm);
  confirmRow_->setValue(confirmText(settings_.confirm));
}

void FeelSection::setGlide(double value) {
  // Must come before the equality check: a drag from 1.2 to 1.23 rounds back to 1.2, and the
  // handle still has to snap back although nothing is stored.
  glideSlider_->setDouble(value);
  if (value == settings_.glide) return;
  settings_.glide = value;
  glideRow_->setValue(glideText(value));
  store_.write(Settings::glide, value);
}

void FeelSection::setConfirm(double value) {
  // Snaps to the whole second first, as in setGlide, even when the setting stays the same.
  confirmSlider_->setDouble(value);
  if (value == settings_.confirm) return;
  settings_.confirm = value;
  confirmRow_->setValue(confirmText(value));
  store_.write(Settings::confirm, value);
}

}  // namespace ostinel
