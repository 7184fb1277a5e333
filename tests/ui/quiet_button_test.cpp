// The outlined secondary button: its text and border, pressed and disabled.

#include <QVariantAnimation>

#include <gtest/gtest.h>

#include "tests/ui/paint_check.h"
#include "ui/brand.h"
#include "ui/quiet_button.h"

namespace ostinel {
namespace {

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
  emit button.pressed();
  button.pressAnimation()->setCurrentTime(150);
  EXPECT_DOUBLE_EQ(button.textOpacity(), 0.3);
  EXPECT_DOUBLE_EQ(button.borderOpacity(), 0.08);
  // The 1 px border straddles the padded rectangle's edge: the second device pixel is on it.
  const QImage image = test::renderOnInk(button);
  test::expectNear(image.pixelColor(1, image.height() / 2), test::over(withOpacity(Brand::bone(), 0.08), Brand::ink()));
  button.setParent(nullptr);
}

}  // namespace
}  // namespace ostinel
