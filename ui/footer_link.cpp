/*
 * Fades a text link as the pointer comes and goes, and calls `open` with the URL on a left click.
 * Both hover events drive the same animation, whose ticks store the opacity and recolour the text.
 */
#include "ui/footer_link.h"

#include <QDesktopServices>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QVariantAnimation>

#include "ui/brand.h"

namespace ostinel {

FooterLink::FooterLink(const QString& text, const QUrl& url, QWidget* parent)
    : TextItem(text, Brand::mono(11, 400), withOpacity(Brand::bone(), 0.8), 1.1, parent),
      url_(url),
      anim_(new QVariantAnimation(this)) {
  open = [](const QUrl& u) { QDesktopServices::openUrl(u); };
  anim_->setDuration(fadeMs);
  anim_->setEasingCurve(QEasingCurve::OutCubic);
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    opacity_ = v.toDouble();
    setColor(withOpacity(Brand::bone(), opacity_));
  });
  setCursor(Qt::PointingHandCursor);
  setToolTip(url.toString());
}

void FooterLink::fadeTo(double opacity) {
  // Starts from the opacity reached so far: leaving at 0.9 fades from 0.9 to 0.8 without a jump.
  anim_->stop();
  anim_->setStartValue(opacity_);
  anim_->setEndValue(opacity);
  anim_->start();
}

void FooterLink::enterEvent(QEnterEvent*) {
  hovered_ = true;
  fadeTo(1.0);
}

void FooterLink::leaveEvent(QEvent*) {
  hovered_ = false;
  fadeTo(0.8);
}

// An accepted press brings the release here too; other buttons pass on to the parent.
void FooterLink::mousePressEvent(QMouseEvent* event) { event->setAccepted(event->button() == Qt::LeftButton); }

void FooterLink::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the text cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && open) open(url_);
}

}  // namespace ostinel
