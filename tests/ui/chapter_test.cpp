// The numbered section header: its two labels and the space between them.

#include <QLayout>

#include <gtest/gtest.h>

#include "ui/brand.h"
#include "ui/chapter.h"
#include "ui/eyebrow.h"

namespace ostinel {
namespace {

TEST(Chapter, DimNumberThenTitleSixApart) {
  Chapter chapter(QStringLiteral("02"), QStringLiteral("Feel"));
  chapter.resize(436, chapter.sizeHint().height());
  chapter.layout()->activate();
  const auto labels = chapter.findChildren<Eyebrow*>();
  ASSERT_EQ(labels.size(), 2);
  EXPECT_EQ(labels[0]->text(), QStringLiteral("02 /"));
  EXPECT_EQ(labels[0]->color(), withOpacity(Brand::ash(), 0.6));
  EXPECT_EQ(labels[1]->text(), QStringLiteral("FEEL"));
  EXPECT_EQ(labels[1]->color(), Brand::ash());
  EXPECT_EQ(labels[1]->x() - labels[0]->geometry().right() - 1, 6);
}

}  // namespace
}  // namespace ostinel
