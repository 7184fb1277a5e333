#pragma once
// A slider over a range of real numbers.

#include <QSlider>

#include <functional>

namespace ostinel {

/// A horizontal slider over [min, max] on a fine integer grid; reports user moves as doubles.
class DoubleSlider : public QSlider {
 public:
  DoubleSlider(double min, double max, double keyStep, QWidget* parent = nullptr);
  /// Shows `v` without reporting it.
  void setDouble(double v);
  /// The position shown, in the slider's units.
  double doubleValue() const;
  /// Moves the slider to `v` as the user would (reports it).
  void moveTo(double v);
  /// Called with the new position whenever the user moves the slider.
  std::function<void(double)> onMoved;

 private:
  double min_, max_;
  static constexpr double stepsPerUnit = 1000;  // positions per unit
};

}  // namespace ostinel
