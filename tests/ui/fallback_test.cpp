// Without the font files every font is a system font of the asked size and weight class, and the
// window still builds.

#include <QLayout>

#include <gtest/gtest.h>

#include "tests/support/fake_engine.h"
#include "tests/ui/lay_out.h"
#include "ui/brand.h"
#include "ui/content_view.h"

namespace ostinel {
namespace {

TEST(FontFallback, SystemFontsOfTheAskedSizeAndWeightClass) {
  Brand::loadFonts({QStringLiteral("/nonexistent")});
  ASSERT_FALSE(Brand::hasFamily(QStringLiteral("Fraunces")));
  struct Case {
    QFont font;
    int px;
    QFont::Weight weight;
    bool fixedPitch;
  };
  for (const Case& c :
       {Case{Brand::display(96), 96, QFont::Medium, false}, Case{Brand::body(), 13, QFont::Normal, false},
        Case{Brand::mono(), 11, QFont::Normal, true}, Case{Brand::mono(12, 600), 12, QFont::DemiBold, true}}) {
    EXPECT_EQ(c.font.pixelSize(), c.px);
    EXPECT_EQ(c.font.weight(), c.weight) << c.px;
    EXPECT_EQ(c.font.fixedPitch(), c.fixedPitch) << c.px;
  }
  EXPECT_EQ(Brand::mono().styleHint(), QFont::Monospace);
}

TEST(FontFallback, WindowStillBuilds) {
  test::FakeEngine engine;
  ContentView view(engine, {}, false);
  const int height = view.heightForWidth(ContentView::widthPx);
  EXPECT_GT(height, 400);
  view.resize(ContentView::widthPx, height);
  test::layOutHidden(view);
  EXPECT_EQ(view.meter()->width(), 436);
}

}  // namespace
}  // namespace ostinel
