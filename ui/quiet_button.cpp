/*
 * Paints an outlined button with an upper-case label; the text fades with pressAmount, while the
 * border depends only on whether the button is enabled.
 */
#include "ui/quiet_button.h"

#include <QPainter>

#include "ui/brand.h"
#include "ui/text_layout.h"

namespace ostinel {

QuietButton::QuietButton(const QString& text, QWidget* parent) : StyledButton(text, parent) { setFont(labelFont(400)); }

double QuietButton::textOpacity() const {
  // Disabled wins over any press still showing.
  if (!isEnabled()) return 0.3;
  return 1.0 - 0.4 * pressAmount();
}

QSize QuietButton::sizeHint() const {
  const QSizeF s = lineSize(font(), text().toUpper());
  // The 1 px border is centred on the padded rectangle: half a pixel lies outside on each side.
  return {ceilPx(s.width() + 36 + 1), ceilPx(s.height() + 22 + 1)};
}

void QuietButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Insetting by half a pixel puts the pen's centre in the middle of the edge pixels, so the whole
  // border lies inside the widget.
  const QRectF padded = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(withOpacity(Brand::bone(), borderOpacity()), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(padded);
  p.setPen(withOpacity(Brand::bone(), textOpacity()));
  p.setFont(font());
  p.drawText(padded, Qt::AlignCenter | Qt::TextSingleLine, text().toUpper());
}

}  // namespace ostinel
