#pragma once
// Text that wraps to the width it gets. Sizes are device-independent pixels.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace ostinel {

/// Wrapping text with extra space between lines; its height follows the width it gets.
class WrappedText : public QWidget {
 public:
  WrappedText(const QFont& font, const QColor& color, double lineSpacingPx, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setColor(const QColor& color);
  const QColor& color() const { return color_; }
  /// Number of lines at `width` px.
  int lineCount(int width) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
  double lineSpacing_;
};

}  // namespace ostinel
