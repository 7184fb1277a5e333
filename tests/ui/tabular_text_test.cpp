// The readout's text: every digit in a cell of one width.

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include "ui/brand.h"
#include "ui/tabular_text.h"

namespace ostinel {
namespace {

TEST(TabularText, EveryDigitTakesTheSameCell) {
  TabularText a(Brand::display(96), -2.88), b(Brand::display(96), -2.88);
  a.setText(QStringLiteral("111.1"));
  b.setText(QStringLiteral("808.0"));
  EXPECT_EQ(a.sizeHint().width(), b.sizeHint().width());
  const auto cells = b.cellPositions();
  ASSERT_EQ(cells.size(), 5u);
  EXPECT_DOUBLE_EQ(cells[1] - cells[0], cells[2] - cells[1]);
  // Fraunces' 1 is far narrower than its 0: without cells the widths would differ.
  const QFontMetricsF fm(Brand::display(96));
  EXPECT_LT(fm.horizontalAdvance(QStringLiteral("1")) + 10, fm.horizontalAdvance(QStringLiteral("0")));
}

}  // namespace
}  // namespace ostinel
