// Arena's health on screen: the real engine (fake capture and clock) against the Arena double,
// shown by the real window content.

#include <QApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_messages.h"
#include "tests/support/engine_fakes.h"
#include "tests/support/fake_clock.h"
#include "tools/arena_double/arena_double.h"
#include "ui/brand.h"
#include "ui/content_view.h"
#include "ui/qt_main_thread.h"

namespace ostinel {
namespace {

// Runs the window's events until `done()` holds, for at most `seconds`.
bool pumpUntil(const std::function<bool()>& done, double seconds = 5.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

TEST(ArenaHealthOnScreen, TheHostFieldShowsThatTheDoubleStoppedAnsweringAndClearsOnceItAnswers) {
  const QtMainThreadScope handOver;
  ArenaDouble arena;
  ASSERT_TRUE(arena.ok());
  auto source = std::make_shared<test::FakeSource>();
  auto clock = std::make_shared<test::FakeClock>();
  Engine engine(std::make_shared<QtMainThread>(), test::fakeFactory(source), clock);
  ContentView view(
      engine, [] { return std::vector<InputDevice>{}; }, false);
  view.resize(ContentView::widthPx, view.heightForWidth(ContentView::widthPx));
  view.show();

  engine.start({.host = arena.host()});
  ASSERT_TRUE(pumpUntil([&] { return engine.published().running; }));
  HostField& field = *view.hostField();
  const QRect shape = field.geometry();
  EXPECT_TRUE(field.mark().isEmpty());

  // Half the window of audio at once: from now on the run asks Arena for its tempo once a second.
  source->deliver(std::vector<float>(8000 * 7, 0.0f));
  arena.setFault(ArenaDouble::Fault::stall);
  clock->advance(0.9);  // the look goes out and hangs
  ASSERT_TRUE(pumpUntil([&] { return arena.requests().size() >= 2; }));
  clock->advance(1.2);  // it has waited more than a second
  ASSERT_TRUE(pumpUntil([&] { return !field.mark().isEmpty(); }));
  EXPECT_EQ(field.mark(), QStringLiteral("no answer 1 s"));
  EXPECT_EQ(field.borderColor(), Brand::signal());
  EXPECT_EQ(field.geometry(), shape);  // nothing moves
  clock->advance(11.0);
  ASSERT_TRUE(pumpUntil([&] { return field.mark() == QStringLiteral("no answer 12 s"); }));

  arena.setFault(ArenaDouble::Fault::none);  // the hanging look gets its answer
  ASSERT_TRUE(pumpUntil([&] {
    clock->advance(0.2);
    QCoreApplication::processEvents();
    return field.mark().isEmpty();
  }));
  EXPECT_NE(field.borderColor(), Brand::signal());
  EXPECT_EQ(field.geometry(), shape);

  engine.stop();
  QCoreApplication::processEvents();
  EXPECT_TRUE(field.mark().isEmpty());
}

// An empty host field means no Arena: with nothing else on the window's start is refused and says
// why; with an OSC target the run starts from the default tempo and sends there alone.
TEST(ArenaHealthOnScreen, AnEmptyHostFieldRunsWithoutArena) {
  const QtMainThreadScope handOver;
  auto source = std::make_shared<test::FakeSource>();
  Engine engine(std::make_shared<QtMainThread>(), test::fakeFactory(source), std::make_shared<test::FakeClock>());
  ContentView view(
      engine, [] { return std::vector<InputDevice>{}; }, false);
  view.show();
  HostField& host = *view.hostField();
  host.selectAll();
  QTest::keyClick(&host, Qt::Key_Backspace);
  ASSERT_EQ(view.startRequestNow().host, "");
  ASSERT_FALSE(view.startRequestNow().link);

  view.mainAction();
  ASSERT_TRUE(pumpUntil([&] { return engine.published().error.has_value(); }));
  EXPECT_EQ(*engine.published().error, noOutputsMessage());
  EXPECT_NE(view.noteLine()->text().toStdString().find("Nothing to send the tempo to"), std::string::npos)
      << view.noteLine()->text().toStdString();
  EXPECT_FALSE(engine.published().running);

  QTest::keyClicks(view.oscField(), QStringLiteral("127.0.0.1:9"));
  view.mainAction();
  ASSERT_TRUE(pumpUntil([&] { return engine.published().running; }));
  EXPECT_FALSE(engine.published().error);
  engine.stop();
  QCoreApplication::processEvents();
  EXPECT_EQ(engine.published().note, "Stopped at 128.00 BPM");  // no Arena and no Link peers hold it
}

}  // namespace
}  // namespace ostinel
