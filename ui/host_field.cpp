#include "ui/host_field.h"

#include <QPainter>

#include "ui/brand.h"

namespace ostinel {

namespace {

constexpr int markInsetPx = 10;  // px from the right border, as the text sits from the left

}  // namespace

HostField::HostField(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  setFont(Brand::mono(12, 400));
  setTextMargins(0, 0, 0, 0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  applyStyle();
}

void HostField::setMark(const QString& mark) {
  if (mark == mark_) return;
  const bool changedLook = mark.isEmpty() != mark_.isEmpty();
  mark_ = mark;
  if (changedLook) applyStyle();
  // Typed text stops short of the mark instead of running under it.
  const int reserve = mark_.isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(mark_) + markInsetPx;
  setTextMargins(0, 0, reserve, 0);
  update();
}

QColor HostField::borderColor() const { return mark_.isEmpty() ? withOpacity(Brand::bone(), 0.08) : Brand::signal(); }

void HostField::applyStyle() {
  // Qt's line edit keeps 2 px of its own beside the text: 7 + 2 + 1 (border) puts the text 10 in.
  setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                               " padding: 6px 7px; selection-background-color: %4;"
                               " selection-color: %5; }"
                               "QLineEdit:disabled { color: %6; }")
                    .arg(cssColor(Brand::smoke()), cssColor(Brand::bone()), cssColor(borderColor()),
                         cssColor(withOpacity(Brand::bone(), 0.3)), cssColor(Brand::bone()),
                         cssColor(withOpacity(Brand::bone(), 0.3))));
}

void HostField::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  if (mark_.isEmpty()) return;
  QPainter p(this);
  p.setFont(font());
  p.setPen(Brand::signal());
  p.drawText(rect().adjusted(0, 0, -markInsetPx, 0), Qt::AlignRight | Qt::AlignVCenter, mark_);
}

}  // namespace ostinel
