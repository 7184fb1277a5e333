// The program's --test ... --plot mode, run as a separate process with no display at all.

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/ui/program_run.h"
#include "tools/demo_track/groove.h"
#include "tools/demo_track/wav.h"
#include "ui/run_plot.h"

namespace ostinel {
namespace {

using test::near;
using test::runProgram;

class Plot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    ASSERT_TRUE(
        writeWav(dir->filePath(QStringLiteral("demo.wav")).toStdString(), synthesizeDemoTrack(44100), 1, 44100));
    plainLog = new test::Ran(runProgram({QStringLiteral("--test"), QStringLiteral("demo.wav")}, *dir));
    ASSERT_EQ(plainLog->status, 0);
    ASSERT_FALSE(plainLog->out.isEmpty());
  }
  static void TearDownTestSuite() {
    delete plainLog;
    delete dir;
  }
  static test::Ran plot(const QString& png, const QStringList& more = {}) {
    return runProgram(
        QStringList{QStringLiteral("--test"), QStringLiteral("demo.wav"), QStringLiteral("--plot"), png} + more, *dir);
  }

  static inline QTemporaryDir* dir = nullptr;
  static inline test::Ran* plainLog = nullptr;
};

// The state whose band colour `c` is (LISTENING is bone at 70 % over ink), or "" for none.
std::string stateAt(const QColor& c) {
  struct Colour {
    const char* name;
    int r, g, b;
  };
  static constexpr std::array<Colour, 4> states = {
      {{"HOLD", 107, 110, 118}, {"LISTENING", 178, 175, 172}, {"GLIDING", 247, 242, 234}, {"LOCKED", 230, 181, 60}}};
  for (const Colour& s : states)
    if (near(c, s.r, s.g, s.b)) return s.name;
  return "";
}

TEST_F(Plot, DemoTrackBandTellsTheStoryAndTheLogIsUnchanged) {
  const test::Ran r = plot(QStringLiteral("demo.png"));
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, plainLog->out);
  EXPECT_EQ(r.err, QByteArray());
  const QImage image(dir->filePath(QStringLiteral("demo.png")));
  ASSERT_EQ(image.size(), QSize(2400, 960));
  EXPECT_TRUE(near(image.pixelColor(4, 4), 16, 20, 26));  // ink

  // Along a row near the band's top edge (above the names), the runs of state colours.
  const int y = static_cast<int>((runplot::bandTopPt + 3) * runplot::pixelRatio);
  std::vector<std::string> order;
  std::string run;
  int length = 0;
  for (int x = static_cast<int>(runplot::plotLeftPt) * 2; x < static_cast<int>(runplot::plotRightPt) * 2; ++x) {
    const std::string s = stateAt(image.pixelColor(x, y));
    length = s == run ? length + 1 : 1;
    run = s;
    // A run counts once it is wider than an edge between two colours.
    if (length == 4 && !s.empty() && (order.empty() || order.back() != s)) order.push_back(s);
  }
  ASSERT_GE(order.size(), 6u) << testing::PrintToString(order);
  const std::vector<std::string> opening = {"HOLD", "LISTENING", "GLIDING", "LOCKED", "HOLD"};
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5), opening) << testing::PrintToString(order);
  EXPECT_EQ(order.back(), "LOCKED") << testing::PrintToString(order);
}

// Runs of pixels with more red than `red` along row `y` (points) of the plot area: ticks on ink.
int ticksAlong(const QImage& image, double y, int red) {
  const int row = static_cast<int>(y * runplot::pixelRatio);
  int runs = 0;
  bool in = false;
  for (int x = static_cast<int>(runplot::plotLeftPt) * 2; x < static_cast<int>(runplot::plotRightPt) * 2; ++x) {
    const bool lit = image.pixelColor(x, row).red() > red;
    runs += lit && !in;
    in = lit;
  }
  return runs;
}

TEST_F(Plot, WithBeatsEveryBeatIsATickAndEveryOneATallTick) {
  const test::Ran r = plot(QStringLiteral("beats.png"), {QStringLiteral("--beats"), QStringLiteral("beats.txt")});
  EXPECT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, plainLog->out);
  QFile file(dir->filePath(QStringLiteral("beats.txt")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  int beats = 0, ones = 0;
  for (const QByteArray& line : file.readAll().split('\n')) {
    beats += !line.isEmpty();
    ones += line.endsWith(" 1");
  }
  ASSERT_GT(ones, 10);
  const QImage image(dir->filePath(QStringLiteral("beats.png")));
  // Just above the axis every tick shows; higher up only the 1s.
  EXPECT_EQ(ticksAlong(image, runplot::plotBottomPt - 2, 60), beats);
  EXPECT_EQ(ticksAlong(image, runplot::plotBottomPt - 8, 60), ones);
}

TEST_F(Plot, UnwritablePathFailsAfterTheWholeLog) {
  const QString path = dir->filePath(QStringLiteral("missing/out.png"));
  const test::Ran r = plot(path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, plainLog->out);
  EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(path.toUtf8())) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
}  // namespace ostinel
