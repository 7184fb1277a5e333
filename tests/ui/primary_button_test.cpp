// The filled main-action button: label, padding, fill and its pressed fade.

#include <QFontMetricsF>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/paint_check.h"
#include "ui/brand.h"
#include "ui/primary_button.h"

namespace ostinel {
namespace {

using test::expectNear;
using test::over;
using test::renderOnInk;

// Checks the button's size against its own font metrics, then steps its press animation by hand
// and compares the fill's opacity and painted colour at each stage.
TEST(PrimaryButton, PaddedUpperCaseLabelOnSignalFadingToThreeQuartersWhenPressed) {
  PrimaryButton button(QStringLiteral("Start"));
  EXPECT_NEAR(button.font().letterSpacing(), 1.8, test::spacingStepPx);
  const QFontMetricsF fm(button.font());
  // The 1e-6 stops rounding noise from adding a pixel: 100.0000001 would otherwise round up to
  // 101.
  EXPECT_EQ(button.sizeHint().width(),
            static_cast<int>(std::ceil(fm.horizontalAdvance(QStringLiteral("START")) + 44 - 1e-6)));
  EXPECT_EQ(button.sizeHint().height(), static_cast<int>(std::ceil(fm.height() + 22 - 1e-6)));
  button.resize(button.sizeHint());
  // The image has two pixels per px, so (4, 4) lies 2 px in from the corner, on the fill and clear
  // of the label.
  expectNear(renderOnInk(button).pixelColor(4, 4), Brand::signal());

  QVariantAnimation* fade = button.pressAnimation();
  EXPECT_EQ(fade->duration(), 150);
  EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::OutCubic);
  // setDown emits no signal, so pressed is emitted by hand.
  button.setDown(true);
  emit button.pressed();
  fade->setCurrentTime(150);
  EXPECT_DOUBLE_EQ(button.fillOpacity(), 0.75);
  expectNear(renderOnInk(button).pixelColor(4, 4), over(withOpacity(Brand::signal(), 0.75), Brand::ink()));
  // OutCubic has covered 0.875 of the way by half time: 1 - 0.25 * 0.875 is about 0.78, below the
  // midpoint 0.875.
  fade->setCurrentTime(75);  // half-way in time is more than half-way in value: ease-out
  EXPECT_LT(button.fillOpacity(), 0.875);
  emit button.released();
  fade->setCurrentTime(150);
  EXPECT_DOUBLE_EQ(button.fillOpacity(), 1.0);
}

}  // namespace
}  // namespace ostinel
