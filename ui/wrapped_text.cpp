/*
 * Shows text that wraps to the widget's width and reports the height this takes. Measuring and
 * painting each build a fresh layout and pass it to wrapLines with the same font and spacing, so
 * the reported height matches the lines drawn. No layout is kept between calls, so there is none
 * to invalidate when the text changes.
 */
#include "ui/wrapped_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

#include "ui/text_layout.h"

namespace ostinel {

namespace {

// Widest the text is wished when nothing limits it: the window's column, px.
constexpr int naturalWidthPx = 436;

}  // namespace

WrappedText::WrappedText(const QFont& font, const QColor& color, double lineSpacingPx, QWidget* parent)
    : QWidget(parent), color_(color), lineSpacing_(lineSpacingPx) {
  setFont(font);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Parent layouts consult heightForWidth only when the size policy carries this flag.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrappedText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void WrappedText::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

int WrappedText::lineCount(int width) const {
  QTextLayout layout(text_, font());
  return wrapLines(layout, width, lineSpacing_).count;
}

int WrappedText::heightForWidth(int width) const {
  QTextLayout layout(text_, font());
  return ceilPx(wrapLines(layout, width, lineSpacing_).heightPx);
}

// Text 600 px long asks for 436 px and the height of its wrapped lines; text 100 px long asks for
// just 100.
QSize WrappedText::sizeHint() const {
  const int natural = ceilPx(QFontMetricsF(font()).horizontalAdvance(text_));
  const int w = std::min(natural, naturalWidthPx);
  return {w, heightForWidth(std::max(1, w))};
}

// The width may shrink to nothing, but the height is the one needed at the current width.
QSize WrappedText::minimumSizeHint() const { return {0, heightForWidth(std::max(1, width()))}; }

void WrappedText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(color_);
  QTextLayout layout(text_, font());
  // Called for the line positions it sets in the layout; the returned count and height are not
  // needed here.
  wrapLines(layout, width(), lineSpacing_);
  layout.draw(&p, QPointF(0, 0));
}

}  // namespace ostinel
