// The labelled settings row: label box, controls and value box.

#include <QLayout>
#include <QSlider>

#include <gtest/gtest.h>

#include "ui/row.h"

namespace ostinel {
namespace {

// The expected numbers fit together at a width of 436: the value box covers 362 to 435, because
// QRect's right() is left + width - 1, and the slider runs from 86 to 347 with 14 px free on both
// sides.
TEST(Row, LabelBoxControlsAndRightAlignedValueBox) {
  for (const char* label : {"Glide", "A label far too long for its box"}) {
    Row row(QString::fromLatin1(label), true);
    auto* slider = new QSlider(Qt::Horizontal);
    row.addControl(slider, 1);
    row.setValue(QStringLiteral("0.5 BPM/s"));
    row.resize(436, row.sizeHint().height());
    // The row is not shown, so its layout is forced here before geometry is read.
    row.layout()->activate();
    EXPECT_EQ(row.label()->geometry().left(), 0);
    EXPECT_EQ(row.label()->width(), 72);
    EXPECT_EQ(slider->x(), 72 + 14) << label;
    EXPECT_EQ(row.value()->width(), 74);
    EXPECT_EQ(row.value()->geometry().right(), 435);
    EXPECT_EQ(row.value()->x() - slider->geometry().right() - 1, 14);
    EXPECT_EQ(row.value()->text(), QStringLiteral("0.5 BPM/s"));
  }
  Row plain(QStringLiteral("Input"), false);
  EXPECT_EQ(plain.value(), nullptr);
}

}  // namespace
}  // namespace ostinel
