// Wrapping text: lines and height at a width.

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include "ui/brand.h"
#include "ui/wrapped_text.h"

namespace ostinel {
namespace {

TEST(WrappedText, GrowsByALineAndTheExtraSpacing) {
  WrappedText text(Brand::body(13), Brand::ash(), 4.55);
  const double line = QFontMetricsF(Brand::body(13)).lineSpacing();
  EXPECT_NEAR(text.heightForWidth(436), line, 1.0);  // an empty text keeps one line's height
  text.setText(QStringLiteral("short"));
  const int one = text.heightForWidth(436);
  EXPECT_EQ(text.lineCount(436), 1);
  text.setText(QString(QStringLiteral("a rather long note ")).repeated(5));
  ASSERT_EQ(text.lineCount(436), 2);
  EXPECT_NEAR(text.heightForWidth(436), 2 * line + 4.55, 1.0);
  EXPECT_GT(text.heightForWidth(436), one);
}

}  // namespace
}  // namespace ostinel
