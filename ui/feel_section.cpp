/*
 * Builds four rows of controls and keeps the settings in step with them. A slider move is rounded
 * and passed to a setter, which snaps the handle to the rounded value, stops if the setting
 * already holds it, and otherwise changes the setting, the row's text and the store. The two
 * switches take a similar route from their toggled signal. The constructor connects the handlers
 * before it fills in the values, so the setters' equality checks also stop a value that is already
 * stored from being written again.
 */
#include "ui/feel_section.h"

#include <cmath>

#include "ui/brand.h"

namespace ostinel {

namespace {

QString glideText(double glide) { return QString::asprintf("%.1f BPM/s", glide); }
QString confirmText(double confirm) { return QString::asprintf("%.0f s", confirm); }
// The octave the estimates fold into: "96-192 BPM".
QString rangeText(double lo) { return QString::asprintf("%.0f\u2013%.0f BPM", lo, 2 * lo); }

}  // namespace

// Slider positions are finer than the stored steps: 2.34 becomes 23.4, then 23, then 2.3. A given
// tenth comes out as the same double whichever position led to it, so setGlide can compare with
// ==.
double glideFromSlider(double v) { return std::round(v * 10) / 10; }
double confirmFromSlider(double v) { return std::round(v); }
double rangeFromSlider(double v) { return std::round(v); }

FeelSection::FeelSection(StoredSettings& settings, Settings& store, QWidget* parent)
    : ChapterSection(QStringLiteral("02"), QStringLiteral("Feel"), 12, parent), settings_(settings), store_(store) {
  // One style for the three sliders. The handle's -5px margin lets it stand out above and below
  // the 4 px groove: 4 + 5 + 5 = 14 px high, which with the 14 px width and 7 px radius makes a
  // circle.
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
  glideSlider_ = new DoubleSlider(option::glide.min, option::glide.max, 0.1);
  glideSlider_->setStyleSheet(sliderStyle);
  glideSlider_->onMoved = [this](double v) { setGlide(glideFromSlider(v)); };
  glideRow_->addControl(glideSlider_, 1);
  addRow(glideRow_);
  confirmRow_ = new Row(QStringLiteral("Confirm"), true);
  confirmSlider_ = new DoubleSlider(option::confirm.min, option::confirm.max, 1);
  confirmSlider_->setStyleSheet(sliderStyle);
  confirmSlider_->onMoved = [this](double v) { setConfirm(confirmFromSlider(v)); };
  confirmRow_->addControl(confirmSlider_, 1);
  addRow(confirmRow_);
  rangeRow_ = new Row(QStringLiteral("Range"), true);
  rangeSlider_ = new DoubleSlider(option::range.min, option::range.max, 1);
  rangeSlider_->setStyleSheet(sliderStyle);
  rangeSlider_->setToolTip(
      QStringLiteral("The octave the tempo is read in; at 87 or lower, a 174 BPM set is followed at 87"));
  rangeSlider_->onMoved = [this](double v) { setRange(rangeFromSlider(v)); };
  rangeRow_->addControl(rangeSlider_, 1);
  rangeAuto_ = new PlainButton(QStringLiteral("auto"));
  rangeAuto_->setCheckable(true);
  rangeAuto_->setToolTip(QStringLiteral("The octave found from the music: slow songs at their own tempo"));
  // toggled also fires when code calls setChecked, so this handler runs inside the constructor
  // when the stored range is auto. setRangeAuto then finds the setting unchanged and writes
  // nothing.
  connect(rangeAuto_, &QAbstractButton::toggled, this, [this](bool on) { setRangeAuto(on); });
  rangeRow_->addControl(rangeAuto_, 0);
  addRow(rangeRow_);
  barRow_ = new Row(QStringLiteral("Bar"), true);
  barAuto_ = new PlainButton(QStringLiteral("auto"));
  barAuto_->setCheckable(true);
  barAuto_->setToolTip(QStringLiteral("The bar's 1 found from the music; off: the first beat until Resync on the 1"));
  connect(barAuto_, &QAbstractButton::toggled, this, [this](bool on) { setBarAuto(on); });
  barRow_->addControl(barAuto_, 0);
  addRow(barRow_);

  // setDouble does not report, so filling the sliders bypasses the setters and the row texts have
  // to be set here as well.
  glideSlider_->setDouble(settings_.glideBpmPerSec);
  glideRow_->setValue(glideText(settings_.glideBpmPerSec));
  confirmSlider_->setDouble(settings_.confirmSec);
  confirmRow_->setValue(confirmText(settings_.confirmSec));
  rangeSlider_->setDouble(settings_.loBpm);
  rangeRow_->setValue(settings_.autoRange ? QStringLiteral("auto") : rangeText(settings_.loBpm));
  // A new button is unchecked, so setChecked(false) emits nothing. The row's text and the slider's
  // enabled state are therefore set directly instead of being left to the handler.
  rangeAuto_->setChecked(settings_.autoRange);
  rangeSlider_->setEnabled(!settings_.autoRange);
  // Any stored text other than the manual one counts as auto.
  const bool barAuto = settings_.bar != option::barManualText;
  barAuto_->setChecked(barAuto);
  barRow_->setValue(barAuto ? QString::fromLatin1(option::barAutoText) : QString::fromLatin1(option::barManualText));
}

void FeelSection::setBarAuto(bool on) {
  const char* text = on ? option::barAutoText : option::barManualText;
  barRow_->setValue(QString::fromLatin1(text));
  if (settings_.bar == text) return;
  settings_.bar = text;
  store_.write(option::bar, settings_);
}

// loBpm is left alone while auto is on, so switching auto off brings the former range back: with
// loBpm at 90 the row goes from "auto" to 90–180 BPM.
void FeelSection::setRangeAuto(bool on) {
  rangeSlider_->setEnabled(!on);
  rangeRow_->setValue(on ? QStringLiteral("auto") : rangeText(settings_.loBpm));
  if (on == settings_.autoRange) return;
  settings_.autoRange = on;
  // The range option is written for autoRange here and for loBpm in setRange, so both fields
  // belong to the one option.
  store_.write(option::range, settings_);
}

void FeelSection::setGlide(double value) {
  // The handle is snapped before the comparison, so a move within one step is pulled back too:
  // with 2.3 stored, a drag to 2.34 rounds to 2.3, the handle returns there and nothing is
  // written.
  glideSlider_->setDouble(value);
  if (value == settings_.glideBpmPerSec) return;
  settings_.glideBpmPerSec = value;
  glideRow_->setValue(glideText(value));
  store_.write(option::glide, settings_);
}

void FeelSection::setConfirm(double value) {
  confirmSlider_->setDouble(value);
  if (value == settings_.confirmSec) return;
  settings_.confirmSec = value;
  confirmRow_->setValue(confirmText(value));
  store_.write(option::confirm, settings_);
}

void FeelSection::setRange(double value) {
  rangeSlider_->setDouble(value);
  if (value == settings_.loBpm) return;
  settings_.loBpm = value;
  rangeRow_->setValue(rangeText(value));
  store_.write(option::range, settings_);
}

}  // namespace ostinel
