/*
 * Draws a status label in a bordered box and supplies the colour for each follower state. A status
 * change goes through setStatus, which updates the label and box size for new text and starts a
 * fade for a new colour. Each animation step stores the colour in current_, which the label and
 * the border share, so the two fade together.
 */
#include "ui/status_badge.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

#include "ui/brand.h"
#include "ui/eyebrow.h"

namespace ostinel {

namespace {

QString idleText() { return QStringLiteral("Idle"); }

}  // namespace

QColor stateColor(FollowState state) {
  switch (state) {
    case FollowState::hold: return Brand::ash();
    case FollowState::candidate: return withOpacity(Brand::bone(), 0.7);
    case FollowState::glide: return Brand::bone();
    case FollowState::locked: return Brand::music();
  }
  return Brand::ash();
}

StatusBadge::StatusBadge(QWidget* parent)
    : QWidget(parent),
      label_(new Eyebrow(idleText(), Brand::ash(), 11, this)),
      anim_(new QVariantAnimation(this)),
      current_(Brand::ash()),
      target_(Brand::ash()) {
  anim_->setDuration(fadeMs);
  anim_->setEasingCurve(QEasingCurve::OutCubic);
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    current_ = v.value<QColor>();
    label_->setColor(current_);
    update();
  });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString StatusBadge::text() const { return label_->text(); }

// Text and colour are handled separately, so a repeated status changes neither.
void StatusBadge::setStatus(const QString& text, const QColor& color) {
  const QString upper = text.toUpper();
  if (upper != label_->text()) {
    label_->setEyebrowText(text);
    updateGeometry();
    resize(sizeHint());
    update();
  }
  // Comparing with target_ instead of current_ lets a repeated call during a fade leave that fade
  // running.
  if (color != target_) {
    target_ = color;
    anim_->stop();
    if (isVisible()) {
      // Starting from the colour drawn now avoids a jump when a new status arrives mid-fade.
      anim_->setStartValue(current_);
      anim_->setEndValue(color);
      anim_->start();
    } else {  // nothing on screen to fade
      current_ = color;
      label_->setColor(color);
      update();
    }
  }
}

void StatusBadge::setIdle() { setStatus(idleText(), Brand::ash()); }

// A 40 x 13 text gives a 61 x 24 badge.
QSize StatusBadge::sizeHint() const {
  const QSize text = label_->sizeHint();
  // Padding 10 / 5 around the text, plus the half pixel of border outside on each side.
  return {text.width() + 20 + 1, text.height() + 10 + 1};
}

void StatusBadge::resizeEvent(QResizeEvent*) {
  // The text sits inside the padding, half a pixel in from the border's outer edge.
  label_->setGeometry(10, 5, std::max(0, width() - 20), std::max(0, height() - 10));
}

void StatusBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QPen(withOpacity(current_, 0.45), 1));
  p.setBrush(Qt::NoBrush);
  // The half-pixel inset centres the one-pixel pen inside the edge pixels, so the border is
  // neither clipped nor spread over two pixels.
  p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace ostinel
