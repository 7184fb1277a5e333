#pragma once
// The follower's state as a boxed label.

#include <QColor>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace ostinel {

class Eyebrow;

/// The status badge: an eyebrow in a bordered box; colour changes fade (ease-out, 0.15 s).
class StatusBadge : public QWidget {
 public:
  explicit StatusBadge(QWidget* parent = nullptr);
  /// Sets the text (shown upper case) and the colour it fades to.
  void setStatus(const QString& text, const QColor& color);
  /// The look while not listening: "IDLE" in ash.
  void setIdle();
  QString text() const;
  /// The colour the badge shows or is fading to.
  QColor targetColor() const { return target_; }
  /// The colour drawn now.
  QColor currentColor() const { return current_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Eyebrow* label_;
  QVariantAnimation* anim_;
  QColor current_, target_;
};

}  // namespace ostinel
