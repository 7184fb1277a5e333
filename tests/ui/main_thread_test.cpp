// The engine's hand-over onto Qt's main thread.

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ui/qt_main_thread.h"

namespace ostinel {
namespace {

// Posts 0 to 49 from a worker thread and 50 from the test's own thread, then runs the event loop
// and checks the order and the thread the work ran on.
TEST(QtMainThread, RunsWorkFromAnyThreadLaterOnTheMainThreadInOrder) {
  const QtMainThreadScope open;
  QtMainThread main;
  std::vector<int> order;
  bool allOnMain = true;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i)
      main.post([&, i] {
        order.push_back(i);
        allOnMain = allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
      });
  });
  // Joining first puts the worker's posts ahead of 50.
  worker.join();
  main.post([&] { order.push_back(50); });
  EXPECT_TRUE(order.empty());  // never inline
  // ASSERT keeps a timeout from reaching the indexing below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 51; }, 5000));
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(allOnMain);
}

}  // namespace
}  // namespace ostinel
