#pragma once
// The outlined button of the window's secondary actions.

#include "ui/styled_button.h"

namespace ostinel {

/// The outlined secondary style: bone text and a bone border at 22 %; dimmed when disabled.
class QuietButton : public StyledButton {
 public:
  explicit QuietButton(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  /// Current text opacity: 1.0, 0.6 pressed, 0.3 disabled.
  double textOpacity() const;
  /// Current border opacity: 0.22, or 0.08 disabled.
  double borderOpacity() const { return isEnabled() ? 0.22 : 0.08; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostinel
