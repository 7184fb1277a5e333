// Palette and fonts: colours, the per-instance fonts made from the variable files, fallbacks.

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "ui/brand.h"

namespace ostinel {
namespace {

// Pins down the palette and the font factory. Colours are compared as 8-bit channels, and fonts
// through QFontInfo, which reports the font Qt resolved and not the one asked for. Since a
// resolved name still doesn't prove the drawn shape, weight is measured by drawing text and
// counting dark pixels with inkedPixels. The tests share no state and can run in any order.
TEST(Brand, HexTakesTheLowThreeBytes) {
  EXPECT_EQ(hex(0xE6463C), Brand::signal());
  // The top byte is dropped: 0xFF10141A leaves 0x10, 0x14, 0x1A, which is 16, 20, 26.
  EXPECT_EQ(hex(0xFF10141A), Brand::ink());
  const QColor c = hex(0xE6463C);
  EXPECT_EQ(c.red(), 230);
  EXPECT_EQ(c.green(), 70);
  EXPECT_EQ(c.blue(), 60);
  EXPECT_EQ(c.alpha(), 255);
}

TEST(Brand, SixColours) {
  struct Case {
    QColor colour;
    int r, g, b;
  };
  for (const Case& c :
       {Case{Brand::ink(), 16, 20, 26}, Case{Brand::bone(), 247, 242, 234}, Case{Brand::smoke(), 28, 31, 38},
        Case{Brand::ash(), 107, 110, 118}, Case{Brand::signal(), 230, 70, 60}, Case{Brand::music(), 230, 181, 60}}) {
    // QColor's equality includes alpha, so a palette entry that turned translucent would fail here
    // too.
    EXPECT_EQ(c.colour, QColor(c.r, c.g, c.b));
  }
}

TEST(Brand, AllThreeFamiliesLoadFromTheFontFolder) {
  for (const char* family : {"Fraunces", "Inter", "JetBrainsMono"}) {
    EXPECT_TRUE(Brand::hasFamily(QString::fromLatin1(family))) << family;
  }
}

// Each requested instance is a family of its own, and Qt really uses it.
TEST(Brand, FontsAreTheShippedFamiliesAtPixelSizes) {
  struct Case {
    QFont font;
    const char* family;
    int px;
  };
  for (const Case& c : {Case{Brand::display(96), "Fraunces", 96}, Case{Brand::body(), "Inter", 13},
                        Case{Brand::mono(), "JetBrainsMono", 11}, Case{Brand::mono(12, 500), "JetBrainsMono", 12}}) {
    const QFontInfo info(c.font);
    // A substring match, because each instance's family name also tells weights and optical sizes
    // apart, as the checks below show.
    EXPECT_TRUE(info.family().contains(QString::fromLatin1(c.family))) << info.family().toStdString();
    EXPECT_EQ(info.pixelSize(), c.px) << c.family;
  }
  EXPECT_NE(Brand::mono(12, 500).family(), Brand::mono(12, 400).family());
  EXPECT_EQ(Brand::mono(12, 400).family(), Brand::mono(11, 400).family());  // no optical size axis
  EXPECT_NE(Brand::display(96).family(), Brand::display(20).family());      // optical size 96 vs 20
}

// Draws black text on white and counts the pixels darker than mid-grey, so antialiased edges count
// only when more than half covered.
int inkedPixels(const QFont& font, const QString& text) {
  QImage image(400, 200, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QPointF(10, 150), text);
  p.end();
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += qGray(image.pixel(x, y)) < 128;
  return count;
}

// The file's default instance is Black; weight 500 must draw clearly lighter.
TEST(Brand, WeightReachesTheGlyphs) {
  const int medium = inkedPixels(Brand::font(QStringLiteral("Fraunces"), 96, 500), QStringLiteral("808"));
  const int black = inkedPixels(Brand::font(QStringLiteral("Fraunces"), 96, 900), QStringLiteral("808"));
  // Integer form of "below 80 %": 700 against 1000 gives 7000 < 8000 and passes, 800 against 1000
  // fails.
  EXPECT_LT(medium * 10, black * 8) << medium << " vs " << black;
  const int regular = inkedPixels(Brand::mono(40, 400), QStringLiteral("HOLD"));
  const int bold = inkedPixels(Brand::mono(40, 800), QStringLiteral("HOLD"));
  EXPECT_LT(regular * 10, bold * 8) << regular << " vs " << bold;
}

TEST(Brand, UnknownFamilyFallsBackBySizeAndWeight) {
  struct Case {
    double weight;
    QFont::Weight expected;
  };
  // Fractional weights step down to the named weight below: 599.9 stays Medium, and only 600
  // reaches DemiBold.
  for (const Case& c : {Case{599.9, QFont::Medium}, Case{600, QFont::DemiBold}, Case{499.9, QFont::Normal},
                        Case{500, QFont::Medium}, Case{400, QFont::Normal}}) {
    const QFont f = Brand::font(QStringLiteral("inter"), 96, c.weight);  // names are case-sensitive
    EXPECT_EQ(f.weight(), c.expected) << c.weight;
    EXPECT_EQ(f.pixelSize(), 96);
  }
}

}  // namespace
}  // namespace ostinel
