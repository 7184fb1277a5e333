#pragma once
// The tempo readout's text, whose width never changes with its digits. Sizes are device-independent pixels.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <vector>

namespace ostinel {

/// Text laid out with every digit in a cell as wide as the widest digit (tabular figures).
class TabularText : public QWidget {
 public:
  TabularText(const QFont& font, double trackingPx, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setColor(const QColor& color);
  const QColor& color() const { return color_; }
  /// Distance from the top to the baseline, px.
  double baseline() const;
  /// Left edge of each character, px, in text order.
  std::vector<double> cellPositions() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double advance(QChar c) const;
  QString text_;
  QColor color_;
  double tracking_;
  double digitCell_ = 0;
};

}  // namespace ostinel
