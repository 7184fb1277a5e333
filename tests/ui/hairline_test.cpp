// The rule between the window's blocks.

#include <gtest/gtest.h>

#include "tests/ui/paint_check.h"
#include "ui/brand.h"
#include "ui/hairline.h"

namespace ostinel {
namespace {

TEST(Hairline, OnePixelOfBoneAtEightPercent) {
  Hairline line;
  line.resize(100, 1);
  EXPECT_EQ(line.height(), 1);
  const QImage image = test::renderOnInk(line);
  test::expectNear(image.pixelColor(50, 1), test::over(withOpacity(Brand::bone(), 0.08), Brand::ink()));
}

}  // namespace
}  // namespace ostinel
