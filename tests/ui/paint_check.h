#pragma once
// Checks of what the view components paint: a widget rendered over ink, and colours blended as
// the window shows them.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

#include "ui/brand.h"

namespace ostinel::test {

/// Qt keeps letter spacing in 1/64 px.
inline constexpr double spacingStepPx = 1.0 / 64;

/// `top` drawn at its opacity over `bottom`, as 8-bit channels.
inline QColor over(const QColor& top, const QColor& bottom) {
  const double a = top.alphaF();
  return QColor(static_cast<int>(std::lround(top.red() * a + bottom.red() * (1 - a))),
                static_cast<int>(std::lround(top.green() * a + bottom.green() * (1 - a))),
                static_cast<int>(std::lround(top.blue() * a + bottom.blue() * (1 - a))));
}

/// Each channel of `got` within `tolerance` of `want`'s.
inline void expectNear(const QColor& got, const QColor& want, int tolerance = 2) {
  EXPECT_NEAR(got.red(), want.red(), tolerance) << got.name().toStdString() << " vs " << want.name().toStdString();
  EXPECT_NEAR(got.green(), want.green(), tolerance) << got.name().toStdString();
  EXPECT_NEAR(got.blue(), want.blue(), tolerance) << got.name().toStdString();
}

/// Renders `w` over ink at two pixels per px.
inline QImage renderOnInk(QWidget& w) {
  QImage image(w.size() * 2, QImage::Format_RGBA8888);
  image.setDevicePixelRatio(2);
  image.fill(Brand::ink());
  w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

}  // namespace ostinel::test
