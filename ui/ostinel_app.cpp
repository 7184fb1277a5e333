#include "ui/ostinel_app.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "common/clock.h"
#include "engine/engine.h"
#include "remote/live_show.h"
#include "remote/page_host.h"
#include "remote/web_token.h"
#include "settings/settings.h"
#include "ui/brand.h"
#include "ui/platform_message.h"
#include "ui/qt_main_thread.h"

namespace ostinel {

OstinelApp::OstinelApp(bool autostart) : autostart_(autostart) { Brand::loadFonts(); }

OstinelApp::~OstinelApp() {
  window_.reset();  // the window observes the engine: it goes first
  show_.reset();
}

LiveShow& OstinelApp::liveShow() {
  if (!show_)
    show_ = std::make_unique<LiveShow>(std::make_unique<Engine>(std::make_shared<QtMainThread>()),
                                       std::make_shared<QtMainThread>(), std::cerr, false);
  return *show_;
}

EngineControl& OstinelApp::engine() { return liveShow(); }

// OSC in has no row of its own: a setting that can't be used is told on standard error, and the
// window runs without it.
void OstinelApp::openOscIn() {
  oscInTried_ = true;
  const StoredSettings settings = Settings().readAll();
  if (const auto error = liveShow().openOscIn(settings.oscIn, settings.oscInFrom, SteadyClock().nowSec()))
    std::fprintf(stderr, "ostinel: %s\n", error->c_str());
}

// The remote page, served while the window is open when the settings name its port; its
// address shows in the window's Remote row. Why a new token couldn't be kept, when it couldn't.
std::optional<std::string> OstinelApp::openWebPage() {
  Settings settings;
  const StoredSettings stored = settings.readAll();
  std::optional<std::string> unkept;
  const std::optional<std::string> error =
      liveShow().openPage(PageSetup{.address = stored.web,
                                    .token = stored.webToken,
                                    .store = [&settings, &unkept, &stored](const std::string& token) {
                                      StoredSettings kept = stored;
                                      kept.webToken = token;
                                      unkept = settings.write(option::webToken, kept);
                                      return unkept;
                                    }});
  if (error) std::fprintf(stderr, "ostinel: %s\n", error->c_str());
  const std::string url = liveShow().pageUrl();
  if (url.empty()) return unkept;
  std::fprintf(stderr, "Remote page: %s\n", url.c_str());
  window_->content()->source()->showWebPage(QString::fromStdString(url));
  return unkept;
}

// Settings that can't be written are told once, on stderr and in the note line: what the window
// changes is lost at the end, and a page's token with it.
void OstinelApp::tellUnkeptSettings(const std::optional<std::string>& tokenUnkept) {
  std::string text;
  if (tokenUnkept) {
    text = *tokenUnkept + ": " + std::string(webTokenUnkeptMeaning);  // told on stderr as the token was made
  } else if (const std::optional<std::string> why = Settings().keepable()) {
    text = *why + ": what is changed here is not kept";
    std::fprintf(stderr, "ostinel: %s\n", text.c_str());
  } else {
    return;
  }
  QString shown = QString::fromStdString(text);
  shown[0] = shown[0].toUpper();
  window_->content()->readoutSection()->showNotice(shown);
}

void OstinelApp::show() {
  if (!oscInTried_) openOscIn();
  if (!window_) {
    window_ = std::make_unique<MainWindow>(engine(), inputDevices, autostart_);
    for (const std::string& problem : window_->content()->settingsProblems())
      std::fprintf(stderr, "ostinel: %s\n", problem.c_str());
    tellUnkeptSettings(openWebPage());
    // The page and the outputs' lines read the published state at the rate the engine publishes;
    // the window's own observer stays the engine's one.
    auto* timer = new QTimer(window_.get());
    QObject::connect(timer, &QTimer::timeout, [this] {
      show_->tick(SteadyClock().nowSec());
      show_->tellOutputs();
    });
    timer->start(PageHost::publishEveryMs);
  }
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
