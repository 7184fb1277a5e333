#pragma once
// The input level as a thin bar.

#include <QColor>
#include <QWidget>

namespace ostinel {

/// The 2 px level meter: a smoke track and a bar of min(level, 1) of the width.
class LevelMeter : public QWidget {
 public:
  explicit LevelMeter(QWidget* parent = nullptr);
  /// Linear peak, 1.0 = full scale.
  void setLevel(double level);
  double level() const { return level_; }
  /// Bar width at the current width, px.
  double barWidth() const;
  /// Bar colour: signal above 0.95, music at 80 % otherwise.
  QColor barColor() const;
  QSize sizeHint() const override { return {0, 2}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double level_ = 0;
};

}  // namespace ostinel
