/*
 * Draws the window's texts, buttons and rows with QPainter in the brand's fonts and colours. The
 * widgets share one pattern: a setter stores the value, calls updateGeometry if the size depends
 * on it, then update; sizeHint measures with the same font and text that paintEvent draws, so the
 * two must change together. Row and Chapter are composed from the text items through layouts.
 * StyledButton runs the press fade that its two subclasses read while painting. WrappedText uses
 * one routine for both measuring and drawing.
 */
#include "ui/components.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "ui/brand.h"

namespace ostinel {

namespace {

QFont tracked(QFont font, double trackingPx) {
  // The spacing is in pixels and becomes part of the font, so QFontMetricsF counts it when the
  // text is measured.
  font.setLetterSpacing(QFont::AbsoluteSpacing, trackingPx);
  return font;
}

int ceilPx(double v) { return static_cast<int>(std::ceil(v - 1e-6)); }

// The label font and size of the two button styles.
QFont buttonFont(double weight) { return tracked(Brand::mono(12, weight), 12 * 0.15); }

QSizeF textSize(const QFont& font, const QString& text) {
  QFontMetricsF fm(font);
  return {fm.horizontalAdvance(text), fm.height()};
}

}  // namespace

// ---- TextItem ----

TextItem::TextItem(const QString& text, const QFont& font, const QColor& color, double trackingPx,
                   QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
  // The tracking is stored in the widget's own font, so measuring and painting both get it from
  // font().
  setFont(tracked(font, trackingPx));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextItem::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // sizeHint depends on the text, so the parent layout has to ask again. A colour change needs
  // just the repaint.
  updateGeometry();
  update();
}

void TextItem::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void TextItem::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

double TextItem::baseline() const {
  QFontMetricsF fm(font());
  const QRect r = contentsRect();
  // Follows the vertical centring in paintEvent. With a contents height of 20, a font height of 16
  // and an ascent of 12, the baseline is 2 + 12 = 14 below the top.
  return r.top() + (r.height() - fm.height()) / 2 + fm.ascent();
}

QSize TextItem::sizeHint() const {
  const QSizeF s = textSize(font(), text_);
  const QMargins m = contentsMargins();
  return {ceilPx(s.width()) + m.left() + m.right(), ceilPx(s.height()) + m.top() + m.bottom()};
}

QSize TextItem::minimumSizeHint() const { return sizeHint(); }

void TextItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(color_);
  p.setFont(font());
  // Vertical centring is added here, so setAlignment needs to give just the horizontal part.
  p.drawText(QRectF(contentsRect()), static_cast<int>(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine, text_);
}

// ---- Eyebrow ----

Eyebrow::Eyebrow(const QString& text, const QColor& color, double size, QWidget* parent)
    : TextItem(text.toUpper(), Brand::mono(size, 400), color.isValid() ? color : Brand::ash(), tracking(size),
               parent) {}

// Upper-casing is done here and in the constructor; TextItem::setText shows a text as it is given.
void Eyebrow::setEyebrowText(const QString& text) { setText(text.toUpper()); }

// ---- Chapter ----

Chapter::Chapter(const QString& number, const QString& title, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(new Eyebrow(number + QStringLiteral(" /"), withOpacity(Brand::ash(), 0.6), 11), 0,
                 Qt::AlignVCenter);
  row->addWidget(new Eyebrow(title, Brand::ash(), 11), 0, Qt::AlignVCenter);
  row->addStretch(1);
}

// ---- Hairline ----

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), withOpacity(Brand::bone(), 0.08));
}

// ---- Row ----

Row::Row(const QString& label, bool hasValue, QWidget* parent) : QWidget(parent) {
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(14);
  label_ = new Eyebrow(label);
  label_->setFixedWidth(72);  // keeps the controls aligned whatever the label's length
  layout_->addWidget(label_, 0, Qt::AlignVCenter);
  if (hasValue) {
    value_ = new TextItem(QString(), Brand::mono(12, 400), Brand::bone(), 0);
    // A fixed width keeps the controls from moving as the value gets longer or shorter.
    value_->setFixedWidth(74);
    value_->setAlignment(Qt::AlignRight);
    layout_->addWidget(value_, 0, Qt::AlignVCenter);
  }
}

void Row::addControl(QWidget* control, int stretch) {
  // The value stays the last item. With label and value the count is 2, so the first control goes
  // in at 1 and the next at 2: controls keep the order in which they were added.
  const int at = value_ ? layout_->count() - 1 : layout_->count();
  layout_->insertWidget(at, control, stretch, Qt::AlignVCenter);
}

void Row::addStretch() {
  const int at = value_ ? layout_->count() - 1 : layout_->count();
  layout_->insertStretch(at, 1);
}

void Row::setValue(const QString& value) {
  // A row built without a value has no item for it and ignores the call.
  if (value_) value_->setText(value);
}

// ---- StyledButton ----

StyledButton::StyledButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), anim_(new QVariantAnimation(this)) {
  anim_->setDuration(kFadeMs);
  anim_->setEasingCurve(QEasingCurve::OutCubic);
  // The animation drives press_, from 0 for released to 1 for fully pressed, and each change
  // repaints the button.
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    press_ = v.toDouble();
    update();
  });
  connect(this, &QAbstractButton::pressed, this, [this] { animateTo(1); });
  connect(this, &QAbstractButton::released, this, [this] { animateTo(0); });
  // Reached with the Tab key; a mouse click does not move the keyboard focus here.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StyledButton::animateTo(double target) {
  anim_->stop();
  // Starts from the present amount, not from 0 or 1, so a release in mid-fade turns back without a
  // jump: at 0.6 it runs from 0.6 to 0.
  anim_->setStartValue(press_);
  anim_->setEndValue(target);
  anim_->start();
}

// ---- PrimaryButton ----

PrimaryButton::PrimaryButton(const QString& text, QWidget* parent) : StyledButton(text, parent) {
  setFont(buttonFont(500));
}

QSize PrimaryButton::sizeHint() const {
  // Measured in upper case, as it is painted; the text as set could be narrower and the label
  // would not fit. The padding is 22 px left and right, 11 px above and below.
  const QSizeF s = textSize(font(), text().toUpper());
  return {ceilPx(s.width() + 44), ceilPx(s.height() + 22)};
}

void PrimaryButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.fillRect(rect(), withOpacity(Brand::signal(), fillOpacity()));
  p.setPen(Brand::bone());
  p.setFont(font());
  p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text().toUpper());
}

// ---- QuietButton ----

QuietButton::QuietButton(const QString& text, QWidget* parent) : StyledButton(text, parent) {
  setFont(buttonFont(400));
}

double QuietButton::textOpacity() const {
  if (!isEnabled()) return 0.3;
  // Falls from 1.0 to 0.6 as the press fades in; half pressed gives 0.8. A disabled button stays
  // at 0.3 whatever the press.
  return 1.0 - 0.4 * pressAmount();
}

QSize QuietButton::sizeHint() const {
  const QSizeF s = textSize(font(), text().toUpper());
  // The 1 px border is centred on the padded rectangle: half a pixel lies outside on each side.
  return {ceilPx(s.width() + 36 + 1), ceilPx(s.height() + 22 + 1)};
}

void QuietButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The pen is centred on its path, so half a pixel inwards keeps the whole border inside: at 100
  // px wide the path runs from 0.5 to 99.5 and the line covers 0 to 100.
  const QRectF padded = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(withOpacity(Brand::bone(), borderOpacity()), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(padded);
  p.setPen(withOpacity(Brand::bone(), textOpacity()));
  p.setFont(font());
  p.drawText(padded, Qt::AlignCenter | Qt::TextSingleLine, text().toUpper());
}

// ---- PlainButton ----

PlainButton::PlainButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setFont(tracked(Brand::mono(10, 400), 1.5));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

QSize PlainButton::sizeHint() const {
  const QSizeF s = textSize(font(), text());
  return {ceilPx(s.width()), ceilPx(s.height())};
}

void PlainButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Disabled wins over pressed. The checked state changes the colour, not the opacity.
  double opacity = isEnabled() ? (isDown() ? 0.6 : 1.0) : 0.4;
  p.setPen(withOpacity(isChecked() ? Brand::bone() : Brand::ash(), opacity));
  p.setFont(font());
  p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- TabularText ----

TabularText::TabularText(const QFont& font, double trackingPx, QWidget* parent)
    : QWidget(parent), tracking_(trackingPx) {
  // The font is kept without letter spacing. Tracking is added per cell instead; in the font it
  // would also be part of the measured advances and count twice.
  setFont(font);
  QFontMetricsF fm(font);
  // The widest digit sets the cell for all ten, so a changing digit does not shift its neighbours.
  for (char d = '0'; d <= '9'; ++d) digitCell_ = std::max(digitCell_, fm.horizontalAdvance(QChar(d)));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TabularText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void TabularText::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

double TabularText::advance(QChar c) const {
  if (c.isDigit()) return digitCell_;
  return QFontMetricsF(font()).horizontalAdvance(c);
}

double TabularText::baseline() const { return QFontMetricsF(font()).ascent(); }

std::vector<double> TabularText::cellPositions() const {
  std::vector<double> out;
  double x = 0;
  for (QChar c : text_) {
    out.push_back(x);
    // With a digit cell of 10, a point of 4 and tracking of 1, "12.5" starts its cells at 0, 11,
    // 22 and 27.
    x += advance(c) + tracking_;
  }
  return out;
}

QSize TabularText::sizeHint() const {
  double w = 0;
  // Must add up as cellPositions does, the last character's tracking included.
  for (QChar c : text_) w += advance(c) + tracking_;
  // Negative tracking could bring the sum below zero; the width stops at 0.
  return {ceilPx(std::max(0.0, w)), ceilPx(QFontMetricsF(font()).height())};
}

void TabularText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(color_);
  p.setFont(font());
  QFontMetricsF fm(font());
  const std::vector<double> cells = cellPositions();
  for (qsizetype i = 0; i < text_.size(); ++i) {
    const QChar c = text_[i];
    const double own = fm.horizontalAdvance(c);
    // A digit sits in the middle of its cell, as tabular figures are drawn.
    const double x = cells[static_cast<std::size_t>(i)] + (advance(c) - own) / 2;
    // Drawn one character at a time to hold the cells, so there is no kerning between them. The y
    // is the same ascent that baseline() returns.
    p.drawText(QPointF(x, fm.ascent()), QString(c));
  }
}

// ---- WrappedText ----

WrappedText::WrappedText(const QFont& font, const QColor& color, double lineSpacingPx, QWidget* parent)
    : QWidget(parent), color_(color), lineSpacing_(lineSpacingPx) {
  setFont(font);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag a layout would not ask heightForWidth, and the height would not follow the
  // wrapping.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrappedText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void WrappedText::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

// Breaks the text into lines at `width` and returns the total height; it also draws when given a
// painter. Because heightForWidth and paintEvent both come here, the space asked for matches the
// lines painted.
double WrappedText::layoutAt(double width, QPainter* painter) const {
  QTextLayout layout(text_, font());
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  double y = 0;
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLeadingIncluded(true);
    // At least 1 px, since a widget can have no width before its first layout.
    line.setLineWidth(std::max(1.0, width));
    // The extra spacing goes between lines, not after the last: three lines of 15 px with 3 px
    // spacing make 51 px.
    if (lines > 0) y += lineSpacing_;
    line.setPosition(QPointF(0, y));
    y += line.height();
    ++lines;
  }
  layout.endLayout();
  if (lines == 0) y = QFontMetricsF(font()).lineSpacing();  // an empty text keeps one line's height
  if (painter) layout.draw(painter, QPointF(0, 0));
  return y;
}

int WrappedText::lineCount(int width) const {
  QTextLayout layout(text_, font());
  QTextOption option(Qt::AlignLeft);
  // Wrap mode, font and minimum width must stay equal to those in layoutAt, or the count would
  // differ from the lines painted.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1, width));
    ++lines;
  }
  layout.endLayout();
  return lines;
}

int WrappedText::heightForWidth(int width) const { return ceilPx(layoutAt(width, nullptr)); }

QSize WrappedText::sizeHint() const {
  const int natural = ceilPx(QFontMetricsF(font()).horizontalAdvance(text_));
  // A short text asks for its one-line width, a longer one for 436 px and the height it wraps to
  // there: 200 stays 200, 900 becomes 436.
  const int w = std::min(natural, 436);
  return {w, heightForWidth(std::max(1, w))};
}

// A minimum width of 0 lets the layout narrow the text freely; the height is the one needed at the
// present width.
QSize WrappedText::minimumSizeHint() const { return {0, heightForWidth(std::max(1, width()))}; }

void WrappedText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(color_);
  layoutAt(width(), &p);
}

}  // namespace ostinel
