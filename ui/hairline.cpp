/*
 * Paints a faint line one pixel high, which takes whatever width its layout has to give.
 */
#include "ui/hairline.h"

#include <QPainter>

#include "ui/brand.h"

namespace ostinel {

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), withOpacity(Brand::bone(), 0.08));
}

}  // namespace ostinel
