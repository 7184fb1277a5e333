#pragma once
// "02 / Feel": how the tempo follows the music.

#include "settings/settings.h"
#include "ui/chapter_section.h"
#include "ui/double_slider.h"
#include "ui/plain_button.h"
#include "ui/row.h"

namespace ostinel {

/// Glide stored for a slider position `v`: nearest 0.1 BPM/s, halves away from zero.
double glideFromSlider(double v);
/// Confirm stored for a slider position `v`: nearest whole second, halves away from zero.
double confirmFromSlider(double v);
/// Range stored for a slider position `v`: nearest whole BPM, halves away from zero.
double rangeFromSlider(double v);

/// The glide, confirm and range sliders with their values, the range's auto switch and the bar's
/// (the 1 found from the music, or the first beat until a resync); a move is stored at once. Main
/// thread only.
class FeelSection : public ChapterSection {
 public:
  /// Shows the values of `settings`; moves go to `settings` and `store`, which outlive the section.
  FeelSection(StoredSettings& settings, Settings& store, QWidget* parent = nullptr);

  // Parts, for the tests.
  DoubleSlider* glideSlider() const { return glideSlider_; }
  DoubleSlider* confirmSlider() const { return confirmSlider_; }
  Row* glideRow() const { return glideRow_; }
  Row* confirmRow() const { return confirmRow_; }
  DoubleSlider* rangeSlider() const { return rangeSlider_; }
  Row* rangeRow() const { return rangeRow_; }
  PlainButton* rangeAutoToggle() const { return rangeAuto_; }
  Row* barRow() const { return barRow_; }
  PlainButton* barAutoToggle() const { return barAuto_; }

 private:
  void setGlide(double value);
  void setConfirm(double value);
  void setRange(double value);
  void setRangeAuto(bool on);
  void setBarAuto(bool on);

  StoredSettings& settings_;
  Settings& store_;
  Row* glideRow_;
  Row* confirmRow_;
  DoubleSlider* glideSlider_;
  DoubleSlider* confirmSlider_;
  Row* rangeRow_;
  DoubleSlider* rangeSlider_;
  PlainButton* rangeAuto_;  // the range found from the music
  Row* barRow_;
  PlainButton* barAuto_;  // the bar's 1 found from the music
};

}  // namespace ostinel
