/*
 * Draws a button as bare text and shows its state by colour: checked picks the base colour,
 * pressed and disabled lower its opacity. The label's measured size is the button's size.
 */
#include "ui/plain_button.h"

#include <QPainter>

#include "ui/brand.h"
#include "ui/text_layout.h"

namespace ostinel {

PlainButton::PlainButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setFont(tracked(Brand::mono(10, 400), 1.5));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  // Reached with Tab, while a click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
}

QSize PlainButton::sizeHint() const {
  const QSizeF s = lineSize(font(), text());
  return {ceilPx(s.width()), ceilPx(s.height())};
}

void PlainButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  double opacity = isEnabled() ? (isDown() ? 0.6 : 1.0) : 0.4;
  p.setPen(withOpacity(isChecked() ? Brand::bone() : Brand::ash(), opacity));
  p.setFont(font());
  p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace ostinel
