// The small upper-case labels: text, font, size and tracking.

#include <QFontInfo>

#include <gtest/gtest.h>

#include "tests/ui/paint_check.h"
#include "ui/brand.h"
#include "ui/eyebrow.h"

namespace ostinel {
namespace {

using test::spacingStepPx;

// Builds a label from each table row and reads back its text, colour and font without painting; a
// last label made from text alone pins the default colour.
TEST(Eyebrow, UpperCaseMonoWithTrackingOfFifteenHundredthsOfTheSize) {
  struct Case {
    const char* text;
    double size;
    const char* shown;
    double tracking;
  };
  // Tracking is 0.15 of the size: 11 gives 1.65 and 12 gives 1.8.
  for (const Case& c :
       {Case{"Idle", 11, "IDLE", 1.65}, Case{"BPM", 12, "BPM", 1.8}, Case{"LOCKED", 11, "LOCKED", 1.65}}) {
    Eyebrow e(QString::fromLatin1(c.text), Brand::ash(), c.size);
    EXPECT_EQ(e.text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(e.color(), Brand::ash());
    EXPECT_EQ(e.font().letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_NEAR(e.font().letterSpacing(), c.tracking, spacingStepPx);
    // QFontInfo describes the font Qt matched, not the one asked for, so a fallback shows up here.
    EXPECT_EQ(QFontInfo(e.font()).pixelSize(), static_cast<int>(c.size));
    EXPECT_TRUE(QFontInfo(e.font()).family().contains(QStringLiteral("JetBrainsMono")));
  }
  EXPECT_EQ(Eyebrow(QStringLiteral("x")).color(), Brand::ash());  // default colour
}

}  // namespace
}  // namespace ostinel
