#pragma once
// The thin rule between the window's blocks.

#include <QWidget>

namespace ostinel {

/// A 1 px rule of bone at 8 %, as wide as its container.
class Hairline : public QWidget {
 public:
  explicit Hairline(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {0, 1}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostinel
