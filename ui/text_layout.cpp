/*
 * Provides the shared text measurements: letter spacing, rounding up, single-line size and
 * wrapping. wrapLines leaves the positioned lines in the caller's layout, so the same call serves
 * measuring and drawing.
 */
#include "ui/text_layout.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ostinel {

namespace {

// Below this a length's excess over a whole pixel is taken for float noise, px.
constexpr double roundingSlackPx = 1e-6;

}  // namespace

QFont tracked(QFont font, double trackingPx) {
  font.setLetterSpacing(QFont::AbsoluteSpacing, trackingPx);
  return font;
}

// 12.0000001 stays 12, while 12.01 becomes 13.
int ceilPx(double px) { return static_cast<int>(std::ceil(px - roundingSlackPx)); }

QSizeF lineSize(const QFont& font, const QString& text) {
  QFontMetricsF fm(font);
  return {fm.horizontalAdvance(text), fm.height()};
}

WrappedLines wrapLines(QTextLayout& layout, double widthPx, double gapPx) {
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  // Keeps the shaped text after endLayout, ready for a later draw.
  layout.setCacheEnabled(true);
  layout.beginLayout();
  WrappedLines out;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLeadingIncluded(true);
    // The width must be set before the height is read, since it decides which text the line holds.
    line.setLineWidth(std::max(1.0, widthPx));
    // The gap goes only between lines: three 15 px lines with a 4 px gap start at 0, 19 and 38 and
    // total 53.
    if (out.count > 0) out.heightPx += gapPx;
    line.setPosition(QPointF(0, out.heightPx));
    out.heightPx += line.height();
    ++out.count;
  }
  layout.endLayout();
  if (out.count == 0)
    out.heightPx = QFontMetricsF(layout.font()).lineSpacing();  // an empty text keeps one line's height
  return out;
}

}  // namespace ostinel
