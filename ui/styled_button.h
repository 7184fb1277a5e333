#pragma once
// The base of the two bezel-less push-button styles. Sizes are device-independent pixels.

#include <QFont>
#include <QPushButton>
#include <QString>

class QVariantAnimation;

namespace ostinel {

/// A push button whose look fades with its pressed flag (ease-out, 0.15 s).
class StyledButton : public QPushButton {
 public:
  explicit StyledButton(const QString& text, QWidget* parent = nullptr);
  /// 0 when released, 1 when fully pressed; animated between.
  double pressAmount() const { return press_; }
  /// The fade of the pressed look.
  QVariantAnimation* pressAnimation() const { return anim_; }

 protected:
  /// The label font of both styles: mono 12 at `weight`, tracking 0.15 x size.
  static QFont labelFont(double weight);

 private:
  void animateTo(double target);
  QVariantAnimation* anim_;
  double press_ = 0;
};

}  // namespace ostinel
