/*
 * Starts the windowed program: checks for a display, sets up Qt, then shows the window and runs
 * the event loop. The window's first showing also makes the engine.
 */
#include "ui/ostinel_app.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "ui/brand.h"
#include "ui/platform_message.h"
#include "ui/qt_main_thread.h"

namespace ostinel {

OstinelApp::OstinelApp(bool autostart) : autostart_(autostart) { Brand::loadFonts(); }

OstinelApp::~OstinelApp() {
  window_.reset();  // the window observes the engine: it goes first
  engine_.reset();
}

EngineControl& OstinelApp::engine() {
  if (!engine_) engine_ = std::make_unique<Engine>(std::make_shared<QtMainThread>());
  return *engine_;
}

void OstinelApp::show() {
  // Later calls bring the same window back, so autostart_ is passed on once.
  if (!window_) window_ = std::make_unique<MainWindow>(engine(), inputDevices, autostart_);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

int runWindowApp(int argc, char** argv) {
  const DisplayEnv display = displayEnv();
  if (display.wayland.empty() && display.x11.empty() && display.platform.empty()) {
    // Qt would abort without a display; say so instead.
    std::fprintf(stderr, "%s\n", noPlatformMessage(display, hasPlatformPlugin).c_str());
    return 1;
  }
  // Read before QApplication is made, as that may take arguments out of argv.
  bool autostart = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--autostart") == 0) autostart = true;
  keepQtQuiet();
  QApplication app(argc, argv);
  const QtMainThreadScope handOver;  // closes before the application goes
  QApplication::setApplicationName(QStringLiteral("Ostinel"));
  QApplication::setDesktopFileName(QString::fromLatin1(appId));
  // Declared last so that it goes first: window and engine are gone before handOver closes and the
  // QApplication ends.
  OstinelApp scene(autostart);
  applyDarkLook();
  scene.show();
  return QApplication::exec();
}

}  // namespace ostinel
