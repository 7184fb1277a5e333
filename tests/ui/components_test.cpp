// View components: texts, fonts, tracking, colours, paddings and the pressed and disabled looks.

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLayout>
#include <QSlider>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include "ui/brand.h"
#include "ui/components.h"

namespace ostinel {
namespace {

// Checks the view components one by one without showing a window: sizes and positions after
// activating the layout by hand, colours by rendering into an image. Translucent paint is compared
// with the colour that over() computes for it on ink, within the small tolerance of expectNear.
// Animations are moved with setCurrentTime, so no test waits for real time or depends on the event
// loop.
constexpr double kSpacingStep = 1.0 / 64;  // Qt keeps letter spacing in 1/64 px

// `top` drawn at its opacity over `bottom`, as 8-bit channels.
QColor over(const QColor& top, const QColor& bottom) {
  // Per channel top * a + bottom * (1 - a). Bone at 8 % over ink gives red 247 * 0.08 + 16 * 0.92
  // = 34.48, so 34.
  const double a = top.alphaF();
  return QColor(static_cast<int>(std::lround(top.red() * a + bottom.red() * (1 - a))),
                static_cast<int>(std::lround(top.green() * a + bottom.green() * (1 - a))),
                static_cast<int>(std::lround(top.blue() * a + bottom.blue() * (1 - a))));
}

// The tolerance absorbs the rounding of opacity and blending; alpha is not compared.
void expectNear(const QColor& got, const QColor& want, int tolerance = 2) {
  EXPECT_NEAR(got.red(), want.red(), tolerance) << got.name().toStdString() << " vs " << want.name().toStdString();
  EXPECT_NEAR(got.green(), want.green(), tolerance) << got.name().toStdString();
  EXPECT_NEAR(got.blue(), want.blue(), tolerance) << got.name().toStdString();
}

// Renders `w` over ink at two pixels per px.
QImage renderOnInk(QWidget& w) {
  QImage image(w.size() * 2, QImage::Format_RGBA8888);
  // Widgets paint in logical px, but pixelColor() counts device pixels: logical (2, 2) is read at
  // (4, 4).
  image.setDevicePixelRatio(2);
  image.fill(Brand::ink());
  // DrawChildren alone leaves out the window background, so the ink fill stays visible under
  // translucent paint.
  w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

TEST(Eyebrow, UpperCaseMonoWithTrackingOfFifteenHundredthsOfTheSize) {
  struct Case {
    const char* text;
    double size;
    const char* shown;
    double tracking;
  };
  // Tracking is 0.15 of the size: 11 * 0.15 = 1.65 and 12 * 0.15 = 1.8.
  for (const Case& c : {Case{"Idle", 11, "IDLE", 1.65}, Case{"BPM", 12, "BPM", 1.8}, Case{"LOCKED", 11, "LOCKED", 1.65}}) {
    Eyebrow e(QString::fromLatin1(c.text), Brand::ash(), c.size);
    EXPECT_EQ(e.text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(e.color(), Brand::ash());
    EXPECT_EQ(e.font().letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_NEAR(e.font().letterSpacing(), c.tracking, kSpacingStep);
    EXPECT_EQ(QFontInfo(e.font()).pixelSize(), static_cast<int>(c.size));
    EXPECT_TRUE(QFontInfo(e.font()).family().contains(QStringLiteral("JetBrainsMono")));
  }
  EXPECT_EQ(Eyebrow(QStringLiteral("x")).color(), Brand::ash());  // default colour
}

TEST(Chapter, DimNumberThenTitleSixApart) {
  Chapter chapter(QStringLiteral("02"), QStringLiteral("Feel"));
  chapter.resize(436, chapter.sizeHint().height());
  // A widget that is not shown gets no layout pass by itself; without this the positions below
  // would be stale.
  chapter.layout()->activate();
  const auto labels = chapter.findChildren<Eyebrow*>();
  ASSERT_EQ(labels.size(), 2);
  EXPECT_EQ(labels[0]->text(), QStringLiteral("02 /"));
  EXPECT_EQ(labels[0]->color(), withOpacity(Brand::ash(), 0.6));
  EXPECT_EQ(labels[1]->text(), QStringLiteral("FEEL"));
  EXPECT_EQ(labels[1]->color(), Brand::ash());
  // QRect::right() is x + width - 1, so the further - 1 yields the true gap.
  EXPECT_EQ(labels[1]->x() - labels[0]->geometry().right() - 1, 6);
}

TEST(Hairline, OnePixelOfBoneAtEightPercent) {
  Hairline line;
  line.resize(100, 1);
  EXPECT_EQ(line.height(), 1);
  const QImage image = renderOnInk(line);
  expectNear(image.pixelColor(50, 1), over(withOpacity(Brand::bone(), 0.08), Brand::ink()));
}

TEST(Row, LabelBoxControlsAndRightAlignedValueBox) {
  // The overlong label proves that the label box keeps its width and does not push the control.
  for (const char* label : {"Glide", "A label far too long for its box"}) {
    Row row(QString::fromLatin1(label), true);
    auto* slider = new QSlider(Qt::Horizontal);
    row.addControl(slider, 1);
    row.setValue(QStringLiteral("0.5 BPM/s"));
    row.resize(436, row.sizeHint().height());
    row.layout()->activate();
    EXPECT_EQ(row.label()->geometry().left(), 0);
    EXPECT_EQ(row.label()->width(), 72);
    // Across 436 px: label 0 to 72, gap 14, slider 86 to 348, gap 14, value 362 to 436.
    EXPECT_EQ(slider->x(), 72 + 14) << label;
    EXPECT_EQ(row.value()->width(), 74);
    EXPECT_EQ(row.value()->geometry().right(), 435);
    EXPECT_EQ(row.value()->x() - slider->geometry().right() - 1, 14);
    EXPECT_EQ(row.value()->text(), QStringLiteral("0.5 BPM/s"));
  }
  Row plain(QStringLiteral("Input"), false);
  EXPECT_EQ(plain.value(), nullptr);
}

TEST(PrimaryButton, PaddedUpperCaseLabelOnSignalFadingToThreeQuartersWhenPressed) {
  PrimaryButton button(QStringLiteral("Start"));
  EXPECT_NEAR(button.font().letterSpacing(), 1.8, kSpacingStep);
  const QFontMetricsF fm(button.font());
  // Padding adds 44 px across and 22 px down. The 1e-6 keeps a floating-point crumb above a whole
  // number from being rounded up to an extra pixel.
  EXPECT_EQ(button.sizeHint().width(), static_cast<int>(std::ceil(fm.horizontalAdvance(QStringLiteral("START")) + 44 - 1e-6)));
  EXPECT_EQ(button.sizeHint().height(), static_cast<int>(std::ceil(fm.height() + 22 - 1e-6)));
  button.resize(button.sizeHint());
  expectNear(renderOnInk(button).pixelColor(4, 4), Brand::signal());

  QVariantAnimation* fade = button.pressAnimation();
  EXPECT_EQ(fade->duration(), 150);
  EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::OutCubic);
  button.setDown(true);
  // setDown() changes the look but emits no signal, so the signal that starts the fade is sent by
  // hand.
  emit button.pressed();
  fade->setCurrentTime(150);
  EXPECT_DOUBLE_EQ(button.fillOpacity(), 0.75);
  expectNear(renderOnInk(button).pixelColor(4, 4), over(withOpacity(Brand::signal(), 0.75), Brand::ink()));
  fade->setCurrentTime(75);  // half-way in time is more than half-way in value: ease-out
  // A linear fade from 1 to 0.75 would stand at 0.875 here; OutCubic is already at 1 - 0.25 *
  // 0.875 = 0.78125.
  EXPECT_LT(button.fillOpacity(), 0.875);
  emit button.released();
  fade->setCurrentTime(150);
  EXPECT_DOUBLE_EQ(button.fillOpacity(), 1.0);
}

TEST(QuietButton, BorderedTextDimsWhenPressedAndStaysDimWhenDisabled) {
  QuietButton button(QStringLiteral("Resync on the 1"));
  button.resize(button.sizeHint());
  EXPECT_DOUBLE_EQ(button.textOpacity(), 1.0);
  EXPECT_DOUBLE_EQ(button.borderOpacity(), 0.22);
  emit button.pressed();
  button.pressAnimation()->setCurrentTime(150);
  EXPECT_DOUBLE_EQ(button.textOpacity(), 0.6);
  emit button.released();
  button.pressAnimation()->setCurrentTime(150);

  QWidget container;  // disabled through its container
  button.setParent(&container);
  container.setEnabled(false);
  EXPECT_DOUBLE_EQ(button.textOpacity(), 0.3);
  // A press signal must not lift a disabled button's text to the pressed opacity of 0.6.
  emit button.pressed();
  button.pressAnimation()->setCurrentTime(150);
  EXPECT_DOUBLE_EQ(button.textOpacity(), 0.3);
  EXPECT_DOUBLE_EQ(button.borderOpacity(), 0.08);
  // The 1 px border straddles the padded rectangle's edge: the second device pixel is on it.
  const QImage image = renderOnInk(button);
  expectNear(image.pixelColor(1, image.height() / 2), over(withOpacity(Brand::bone(), 0.08), Brand::ink()));
  // The container is destroyed before the button and would delete its child, which lives on the
  // stack; detaching prevents that.
  button.setParent(nullptr);
}

TEST(TabularText, EveryDigitTakesTheSameCell) {
  TabularText a(Brand::display(96), -2.88), b(Brand::display(96), -2.88);
  a.setText(QStringLiteral("111.1"));
  b.setText(QStringLiteral("808.0"));
  EXPECT_EQ(a.sizeHint().width(), b.sizeHint().width());
  const auto cells = b.cellPositions();
  ASSERT_EQ(cells.size(), 5u);
  // The first three characters are digits, so both steps are pure digit cells without the point.
  EXPECT_DOUBLE_EQ(cells[1] - cells[0], cells[2] - cells[1]);
  // Fraunces' 1 is far narrower than its 0: without cells the widths would differ.
  const QFontMetricsF fm(Brand::display(96));
  EXPECT_LT(fm.horizontalAdvance(QStringLiteral("1")) + 10, fm.horizontalAdvance(QStringLiteral("0")));
}

TEST(WrappedText, GrowsByALineAndTheExtraSpacing) {
  WrappedText text(Brand::body(13), Brand::ash(), 4.55);
  text.setText(QStringLiteral("short"));
  const int one = text.heightForWidth(436);
  EXPECT_EQ(text.lineCount(436), 1);
  // 19 characters five times make 95, which must wrap to exactly two lines for the sum below to
  // hold.
  text.setText(QString(QStringLiteral("a rather long note ")).repeated(5));
  ASSERT_EQ(text.lineCount(436), 2);
  const double line = QFontMetricsF(Brand::body(13)).lineSpacing();
  // The extra spacing counts once, between the two lines and not after the last; the tolerance
  // covers rounding to whole pixels.
  EXPECT_NEAR(text.heightForWidth(436), 2 * line + 4.55, 1.0);
  EXPECT_GT(text.heightForWidth(436), one);
}

}  // namespace
}  // namespace ostinel
