#pragma once
// The small pieces the window is built from: labels, headers, rules, rows and two button styles.
// Sizes are device-independent pixels (the window's points).

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QVariantAnimation;

namespace ostinel {

/// Time of the ease-out fades of buttons, badge and link, in ms.
inline constexpr int kFadeMs = 150;

/// One line of text in one colour, with letter spacing (px); draws its colour whether enabled or not.
class TextItem : public QWidget {
 public:
  TextItem(const QString& text, const QFont& font, const QColor& color, double trackingPx,
           QWidget* parent = nullptr);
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

/// Small upper-case label in JetBrainsMono, tracking 0.15 x size.
class Eyebrow : public TextItem {
 public:
  explicit Eyebrow(const QString& text, const QColor& color = QColor(), double size = 11,
                   QWidget* parent = nullptr);
  /// Replaces the text (shown in upper case).
  void setEyebrowText(const QString& text);
  /// Tracking of an upper-case mono label of `size` px.
  static double tracking(double size) { return size * 0.15; }
};

/// Numbered section header: "01 /" at 60 % ash, then the title, 6 px apart.
class Chapter : public QWidget {
 public:
  Chapter(const QString& number, const QString& title, QWidget* parent = nullptr);
};

/// A 1 px rule of bone at 8 %, as wide as its container.
class Hairline : public QWidget {
 public:
  explicit Hairline(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {0, 1}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

/// Labelled settings row: a 72 px label box, the control views, and an optional 74 px value box.
class Row : public QWidget {
 public:
  /// `hasValue` reserves the right-aligned value box.
  Row(const QString& label, bool hasValue, QWidget* parent = nullptr);
  /// Appends one control view; `stretch` > 0 lets it take the free width.
  void addControl(QWidget* control, int stretch = 1);
  /// Free space after the controls added so far, so that they keep their own width.
  void addStretch();
  /// Sets the value text (only for rows made with a value).
  void setValue(const QString& value);
  Eyebrow* label() const { return label_; }
  TextItem* value() const { return value_; }

 private:
  QHBoxLayout* layout_;
  Eyebrow* label_;
  TextItem* value_ = nullptr;
};

/// A push button whose look fades with its pressed flag (ease-out, 0.15 s).
class StyledButton : public QPushButton {
 public:
  explicit StyledButton(const QString& text, QWidget* parent = nullptr);
  /// 0 when released, 1 when fully pressed; animated between.
  double pressAmount() const { return press_; }
  /// The fade of the pressed look.
  QVariantAnimation* pressAnimation() const { return anim_; }

 private:
  void animateTo(double target);
  QVariantAnimation* anim_;
  double press_ = 0;
};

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

/// A bare text button (no bezel): mono 10, tracking 1.5; ash, or bone while checked (an on/off switch).
class PlainButton : public QAbstractButton {
 public:
  explicit PlainButton(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

/// Text laid out with every digit in a cell as wide as the widest digit (tabular figures).
class TabularText : public QWidget {
 public:
  TabularText(const QFont& font, double trackingPx, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setColor(const QColor& color);
  const QColor& color() const { return color_; }
  /// Distance from the top to the baseline, px.
  double baseline() const;
  /// Left edge of each character, px, in text order.
  std::vector<double> cellPositions() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double advance(QChar c) const;
  QString text_;
  QColor color_;
  double tracking_;
  double digitCell_ = 0;
};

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
  /// Lays the text out at `width`; returns the height, px; calls `draw` per line if given.
  double layoutAt(double width, QPainter* painter) const;
  QString text_;
  QColor color_;
  double lineSpacing_;
};

}  // namespace ostinel
