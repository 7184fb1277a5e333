#pragma once
// The filled button of the window's main action.

#include "ui/styled_button.h"

namespace ostinel {

/// The filled main-action style: bone upper-case mono 12/500 on signal, 75 % while pressed.
class PrimaryButton : public StyledButton {
 public:
  explicit PrimaryButton(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  /// Current fill opacity (1.0 released, 0.75 pressed).
  double fillOpacity() const { return 1.0 - 0.25 * pressAmount(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostinel
