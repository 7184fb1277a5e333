#include "ui/qt_main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include <cstdio>
#include <mutex>

namespace ostinel {

namespace {

std::mutex gateLock;
bool gateOpen = true;  // tests and tools without a scope post freely while their application lives

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Why the display could not be opened is worth saying; the rest of Qt's warnings are not.
  const bool platform = context.category != nullptr &&
                        QString::fromLatin1(context.category).startsWith(QLatin1String("qt.qpa.")) &&
                        message.contains(QLatin1String("connect"));
  if (type == QtCriticalMsg || type == QtFatalMsg || platform) std::fprintf(stderr, "%s\n", qPrintable(message));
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
