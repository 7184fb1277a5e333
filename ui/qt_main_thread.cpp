#include "ui/qt_main_thread.h"

#include "ui/platform_message.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ostinel {

namespace {

std::mutex gateLock;
bool gateOpen = true;  // tests and tools without a scope post freely while their application lives

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // No platform could open a window: one line on what was found and what is missing, in place of
  // Qt's advice to reinstall; the application is only half made, so leave at once.
  if (type == QtFatalMsg && message.contains(QLatin1String("no Qt platform plugin could be initialized"))) {
    std::fprintf(stderr, "%s\n", noPlatformMessage(displayEnv(), hasPlatformPlugin).c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

void QtMainThread::post(std::function<void()> fn) {
  if (!fn) return;
  const std::lock_guard<std::mutex> lock(gateLock);
  QCoreApplication* app = QCoreApplication::instance();
  if (!gateOpen || app == nullptr) return;
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

QtMainThreadScope::QtMainThreadScope() {
  const std::lock_guard<std::mutex> lock(gateLock);
  gateOpen = true;
}

QtMainThreadScope::~QtMainThreadScope() {
  const std::lock_guard<std::mutex> lock(gateLock);
  gateOpen = false;
}

void keepQtQuiet() { qInstallMessageHandler(quietHandler); }

}  // namespace ostinel
