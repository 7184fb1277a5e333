/*
 * Paints a filled button whose label is measured and drawn in upper case, with a fill that fades
 * as pressAmount rises.
 */
#include "ui/primary_button.h"

#include <QPainter>

#include "ui/brand.h"
#include "ui/text_layout.h"

namespace ostinel {

PrimaryButton::PrimaryButton(const QString& text, QWidget* parent) : StyledButton(text, parent) {
  setFont(labelFont(500));
}

QSize PrimaryButton::sizeHint() const {
  const QSizeF s = lineSize(font(), text().toUpper());
  // Leaves 22 px at each side of the text and 11 px above and below it.
  return {ceilPx(s.width() + 44), ceilPx(s.height() + 22)};
}

void PrimaryButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.fillRect(rect(), withOpacity(Brand::signal(), fillOpacity()));
  p.setPen(Brand::bone());
  p.setFont(font());
  p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text().toUpper());
}

}  // namespace ostinel
