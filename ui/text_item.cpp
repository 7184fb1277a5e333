/*
 * Holds and paints a single line of text, centred vertically inside the widget's contents margins.
 * Letter spacing is stored in the widget font, so measuring and painting both use it. Setters
 * ignore unchanged text or colour, and only new text asks the parent layout for another size.
 */
#include "ui/text_item.h"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/text_layout.h"

namespace ostinel {

TextItem::TextItem(const QString& text, const QFont& font, const QColor& color, double trackingPx, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
  setFont(tracked(font, trackingPx));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextItem::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void TextItem::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

// Alignment does not enter sizeHint, so a repaint is enough.
void TextItem::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

double TextItem::baseline() const {
  QFontMetricsF fm(font());
  const QRect r = contentsRect();
  // In a 30 px box starting at 0, a font 16 px high with a 12 px ascent has its baseline at 7 + 12
  // = 19.
  return r.top() + (r.height() - fm.height()) / 2 + fm.ascent();
}

QSize TextItem::sizeHint() const {
  const QSizeF s = lineSize(font(), text_);
  const QMargins m = contentsMargins();
  return {ceilPx(s.width()) + m.left() + m.right(), ceilPx(s.height()) + m.top() + m.bottom()};
}

QSize TextItem::minimumSizeHint() const { return sizeHint(); }

void TextItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(color_);
  p.setFont(font());
  p.drawText(QRectF(contentsRect()), static_cast<int>(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine, text_);
}

}  // namespace ostinel
