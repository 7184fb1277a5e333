// The program's --snapshot mode, run as a separate process with no display at all.

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#include "app/snapshot.h"
#include "tests/ui/program_run.h"

namespace {

using ostinel::test::near;

// The picture's pixels per point.
constexpr int k = ostinel::snapshotPixelsPerPoint;

struct Ran {
  int status = -1;
  QString out, err;
};

class Snapshot : public ::testing::Test {
 protected:
  // `platform`, when given, is set as QT_QPA_PLATFORM.
  Ran run(const QStringList& args, const QString& platform = {}) {
    const ostinel::test::Ran r = ostinel::test::runProgram(args, dir, platform);
    return {r.status, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
  }

  // The printed size in points, checking the line's form.
  static QSizeF printedSize(const QString& out, const QString& path) {
    static const QRegularExpression line(QStringLiteral(R"(^snapshot: (.*) \((\d+\.\d+), (\d+\.\d+)\)\n$)"));
    const auto m = line.match(out);
    EXPECT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_EQ(m.captured(1), path);
    return {m.captured(2).toDouble(), m.captured(3).toDouble()};
  }

  QTemporaryDir dir;
};

// Pixels of colour (r, g, b) in `rect` of `image`.
int count(const QImage& image, const QRect& rect, int r, int g, int b) {
  int n = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) n += near(image.pixelColor(x, y), r, g, b, 2);
  return n;
}

TEST_F(Snapshot, IdleLookAtTheWindowsSize) {
  const Ran r = run({QStringLiteral("--snapshot"), QStringLiteral("idle.png")});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  const QSizeF size = printedSize(r.out, QStringLiteral("idle.png"));
  const QImage image(dir.filePath(QStringLiteral("idle.png")));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), static_cast<int>(k * size.width()));
  EXPECT_EQ(image.height(), static_cast<int>(k * size.height()));
  EXPECT_TRUE(near(image.pixelColor(4, 4), 16, 20, 26));  // ink
  // "000.0" in bone at 10 % over ink fills the readout's glyphs; nothing there is brighter.
  const QRect readout(k * 32, k * 100, k * 400, k * 100);
  EXPECT_GT(count(image, readout, 39, 42, 47), 5000 / 4 * k * k);
  EXPECT_EQ(count(image, readout, 247, 242, 234), 0);
  // No level bar: the meter row is all smoke.
  EXPECT_EQ(count(image, QRect(0, 0, image.width(), image.height() / 2), 187, 149, 53), 0);
}

TEST_F(Snapshot, DemoShowsTheRunningLook) {
  const Ran r = run({QStringLiteral("--snapshot"), QStringLiteral("demo.png"), QStringLiteral("--demo")});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  const QSizeF size = printedSize(r.out, QStringLiteral("demo.png"));
  const QImage image(dir.filePath(QStringLiteral("demo.png")));
  ASSERT_EQ(image.size(), QSize(static_cast<int>(k * size.width()), static_cast<int>(k * size.height())));
  EXPECT_TRUE(near(image.pixelColor(4, 4), 16, 20, 26));
  // The badge's text is music, at the top right of the left column (32 px margin, 436 px wide).
  const QRect headerRight(k * (32 + 436 / 2), 0, k * 218, k * 120);
  EXPECT_GT(count(image, headerRight, 230, 181, 60), 50);
  // Left of it the beat marks, beat 1 lit: the accented 8 px mark in music, the three after it dark.
  QPoint lit(headerRight.right(), 0);
  for (int y = 0; y < k * 120; ++y)
    for (int x = headerRight.left(); x < lit.x(); ++x)
      if (near(image.pixelColor(x, y), 230, 181, 60)) lit = QPoint(x, y);
  EXPECT_EQ(count(image, QRect(lit, QSize(k * 8, k * 8)), 230, 181, 60), k * 8 * k * 8);
  EXPECT_EQ(count(image, QRect(lit.x() + k * 8 + 1, 0, k * 3 * (6 + 5), k * 120), 230, 181, 60), 0);
  // The meter: a row starting at the left padding in music at 80 % over ink, 62 % of 436 long.
  int row = -1;
  for (int y = 0; y < image.height() && row < 0; ++y)
    if (near(image.pixelColor(k * 32 + 2, y), 187, 149, 53)) row = y;
  ASSERT_GE(row, 0);
  int end = k * 32;
  while (end < image.width() && near(image.pixelColor(end, row), 187, 149, 53)) ++end;
  EXPECT_NEAR((end - k * 32) / (k * 436.0), 0.62, 0.005);
  EXPECT_TRUE(near(image.pixelColor(end + 2, row), 28, 31, 38));  // smoke track after the bar
  // Bone figures in the readout.
  EXPECT_GT(count(image, QRect(k * 32, k * 100, k * 400, k * 100), 247, 242, 234), 5000 / 4 * k * k);
}

// The snapshot is the window at its default size: the whole of it on a 1280x720 screen.
TEST_F(Snapshot, DrawsTheWindowWithinA1280By720Screen) {
  for (const QStringList& args :
       {QStringList{QStringLiteral("--snapshot"), QStringLiteral("s.png")},
        QStringList{QStringLiteral("--snapshot"), QStringLiteral("s.png"), QStringLiteral("--demo")}}) {
    const Ran r = run(args);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QSizeF size = printedSize(r.out, QStringLiteral("s.png"));
    EXPECT_GT(size.width(), 900.0);  // both columns side by side
    EXPECT_LE(size.width(), 1280.0);
    EXPECT_LE(size.height(), 720.0);
    const QImage image(dir.filePath(QStringLiteral("s.png")));
    EXPECT_EQ(image.size(), (size * k).toSize());
    EXPECT_LE(image.height(), 720);
  }
}

TEST_F(Snapshot, DemoFlagMayComeFirst) {
  const Ran a = run({QStringLiteral("--demo"), QStringLiteral("--snapshot"), QStringLiteral("a.png")});
  const Ran b = run({QStringLiteral("--snapshot"), QStringLiteral("b.png"), QStringLiteral("--demo")});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  const QImage ia(dir.filePath(QStringLiteral("a.png"))), ib(dir.filePath(QStringLiteral("b.png")));
  ASSERT_FALSE(ia.isNull());
  EXPECT_EQ(ia, ib);
}

// Success is told only once the file is written: a folder that is not there, a full device.
TEST_F(Snapshot, UnwritablePathFailsWithOneLineAndNoSuccessLine) {
  for (const QString& path : {dir.filePath(QStringLiteral("missing/out.png")), QStringLiteral("/dev/full")}) {
    const Ran r = run({QStringLiteral("--snapshot"), path});
    EXPECT_EQ(r.status, 1) << path.toStdString();
    EXPECT_EQ(r.out, QString()) << path.toStdString();
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(path)) << r.err.toStdString();
  }
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/out.png"))));
}

// The window with a platform Qt has no plugin for: one line instead of Qt's advice, and status 1.
TEST_F(Snapshot, WindowWithoutAPlatformPluginSaysWhatIsMissingInOneLine) {
  const Ran r = run({}, QStringLiteral("nosuchplatform"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, QString());
  EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.startsWith(QStringLiteral("ostinel: can't open the window: found no display")))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("\"nosuchplatform\""))) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("Reinstalling"))) << r.err.toStdString();
}

}  // namespace
