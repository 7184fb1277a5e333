#pragma once
// A button that is only its text.

#include <QAbstractButton>
#include <QString>

namespace ostinel {

/// A bare text button (no bezel): mono 10, tracking 1.5; ash, or bone while checked (an on/off switch).
class PlainButton : public QAbstractButton {
 public:
  explicit PlainButton(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostinel
