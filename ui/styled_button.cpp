/*
 * Gives a push button a press level that fades between 0 and 1. The pressed and released signals
 * choose the target, and each animation step stores press_ and requests a repaint. The colours and
 * shapes drawn from that level are not decided here.
 */
#include "ui/styled_button.h"

#include <QEasingCurve>
#include <QVariantAnimation>

#include "ui/brand.h"
#include "ui/text_layout.h"

namespace ostinel {

StyledButton::StyledButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), anim_(new QVariantAnimation(this)) {
  anim_->setDuration(fadeMs);
  anim_->setEasingCurve(QEasingCurve::OutCubic);
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    press_ = v.toDouble();
    update();
  });
  connect(this, &QAbstractButton::pressed, this, [this] { animateTo(1); });
  connect(this, &QAbstractButton::released, this, [this] { animateTo(0); });
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont StyledButton::labelFont(double weight) { return tracked(Brand::mono(12, weight), 12 * 0.15); }

void StyledButton::animateTo(double target) {
  anim_->stop();
  // Starting at press_ makes an early release at 0.4 fade back from 0.4, not from 1.
  anim_->setStartValue(press_);
  anim_->setEndValue(target);
  anim_->start();
}

}  // namespace ostinel
