/*
 * Lays out and paints one line of text character by character, giving digits a common cell width.
 * The constructor measures that width, cellPositions turns it into left edges, and painting
 * centres each digit in its cell. Replacing one digit with another therefore moves no neighbour.
 */
#include "ui/tabular_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

#include "ui/text_layout.h"

namespace ostinel {

TabularText::TabularText(const QFont& font, double trackingPx, QWidget* parent)
    : QWidget(parent), tracking_(trackingPx) {
  setFont(font);
  QFontMetricsF fm(font);
  // The cell is measured once, from the constructor's font; a later font change would leave
  // digitCell_ stale.
  for (char d = '0'; d <= '9'; ++d) digitCell_ = std::max(digitCell_, fm.horizontalAdvance(QChar(d)));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TabularText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void TabularText::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

double TabularText::advance(QChar c) const {
  if (c.isDigit()) return digitCell_;
  return QFontMetricsF(font()).horizontalAdvance(c);
}

double TabularText::baseline() const { return QFontMetricsF(font()).ascent(); }

// With 10 px digit cells, a 4 px point and 1 px tracking, "12.5" starts its characters at 0, 11,
// 22 and 27.
std::vector<double> TabularText::cellPositions() const {
  std::vector<double> out;
  double x = 0;
  for (QChar c : text_) {
    out.push_back(x);
    x += advance(c) + tracking_;
  }
  return out;
}

QSize TabularText::sizeHint() const {
  double w = 0;
  // Tracking is counted after the last character too, so that example is 38 px wide.
  for (QChar c : text_) w += advance(c) + tracking_;
  return {ceilPx(std::max(0.0, w)), ceilPx(QFontMetricsF(font()).height())};
}

void TabularText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(color_);
  p.setFont(font());
  QFontMetricsF fm(font());
  const std::vector<double> cells = cellPositions();
  for (qsizetype i = 0; i < text_.size(); ++i) {
    const QChar c = text_[i];
    const double own = fm.horizontalAdvance(c);
    // A digit sits in the middle of its cell, as tabular figures are drawn.
    const double x = cells[static_cast<std::size_t>(i)] + (advance(c) - own) / 2;
    p.drawText(QPointF(x, fm.ascent()), QString(c));
  }
}

}  // namespace ostinel
