#pragma once
// One line of text, the base of the window's labels. Sizes are device-independent pixels.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace ostinel {

/// One line of text in one colour, with letter spacing (px); draws its colour whether enabled or not.
class TextItem : public QWidget {
 public:
  TextItem(const QString& text, const QFont& font, const QColor& color, double trackingPx, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setColor(const QColor& color);
  const QColor& color() const { return color_; }
  /// Horizontal placement of the text inside a box wider than the text.
  void setAlignment(Qt::Alignment alignment);
  /// Distance from the top of the widget to the text's baseline, px.
  double baseline() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
  Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace ostinel
