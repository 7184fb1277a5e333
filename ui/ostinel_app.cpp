#include "ui/ostinel_app.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <variant>

#include "common/clock.h"
#include "common/ip_network.h"
#include "common/osc_in_address.h"
#include "engine/engine.h"
#include "engine/input/osc_command_input.h"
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
  oscIn_.reset();   // and nothing reaches the engine once it is going
  webPage_.reset();
  engine_.reset();
}

EngineControl& OstinelApp::engine() {
  if (!engine_) engine_ = std::make_unique<Engine>(std::make_shared<QtMainThread>());
  return *engine_;
}

// OSC in has no row of its own: a setting that can't be used is told on standard error.
void OstinelApp::openOscIn() {
  const StoredSettings settings = Settings().readAll();
  const std::string& address = settings.oscIn;
  if (address.empty()) return;
  const std::optional<OscInAddress> at = parseOscInAddress(address);
  const IpNetworks senders = parseIpNetworks(settings.oscInFrom);
  if (!at || !senders.invalid.empty()) {
    std::fprintf(stderr, "ostinel: OSC in is off: the settings' %s \"%s\" or %s is unusable\n",
                 std::string(option::oscIn.key).c_str(), address.c_str(), std::string(option::oscInFrom.key).c_str());
    return;
  }
  EngineControl& control = engine();
  auto opened = OscCommandInput::open(OscInOptions{*at, senders.valid}, std::make_shared<QtMainThread>(),
                                      [&control](Command c) { control.command(c); });
  if (auto* error = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "ostinel: %s\n", error->c_str());
    return;
  }
  oscIn_ = std::move(std::get<std::unique_ptr<OscCommandInput>>(opened));
}

// The remote page, served while the window is open when the settings name its port; its
// address shows in the window's Remote row. Why a new token couldn't be kept, when it couldn't.
std::optional<std::string> OstinelApp::openWebPage() {
  Settings settings;
  StoredSettings stored = settings.readAll();
  const std::string address = stored.web;
  if (address.empty()) return std::nullopt;
  std::optional<std::string> unkept;
  std::string& token = stored.webToken;
  if (!isWebToken(token)) {
    const std::optional<std::string> made = makeWebToken();
    if (!made) {
      std::fprintf(stderr, "ostinel: the remote page is off: the system's random source can't be read\n");
      return std::nullopt;
    }
    token = *made;
    unkept = settings.write(option::webToken, stored);
  }
  PageHost::Opened opened = PageHost::open(address, token, std::make_shared<QtMainThread>(), engine(), std::cerr);
  if (opened.error) {
    std::fprintf(stderr, "ostinel: %s\n", opened.error->c_str());
    return unkept;
  }
  webPage_ = std::move(opened.host);
  std::fprintf(stderr, "Remote page: %s\n", webPage_->url().c_str());
  // The window's own observer stays the engine's one: the page reads the published state on a timer
  // at the rate the engine publishes.
  auto* timer = new QTimer(window_.get());
  QObject::connect(timer, &QTimer::timeout,
                   [this] { webPage_->publish(engine().published(), SteadyClock().nowSec()); });
  timer->start(PageHost::publishEveryMs);
  window_->content()->source()->showWebPage(QString::fromStdString(webPage_->url()));
  return unkept;
}

// Settings that can't be written are told once, on stderr and in the note line: what the window
// changes is lost at the end, and a page's token with it.
void OstinelApp::tellUnkeptSettings(const std::optional<std::string>& tokenUnkept) {
  std::string text;
  if (tokenUnkept) {
    text = *tokenUnkept + ": " + std::string(webTokenUnkeptMeaning);
  } else if (const std::optional<std::string> why = Settings().keepable()) {
    text = *why + ": what is changed here is not kept";
  } else {
    return;
  }
  std::fprintf(stderr, "ostinel: %s\n", text.c_str());
  QString shown = QString::fromStdString(text);
  shown[0] = shown[0].toUpper();
  window_->content()->readoutSection()->showNotice(shown);
}

void OstinelApp::show() {
  if (!oscIn_) openOscIn();
  if (!window_) {
    window_ = std::make_unique<MainWindow>(engine(), inputDevices, autostart_);
    for (const std::string& problem : window_->content()->settingsProblems())
      std::fprintf(stderr, "ostinel: %s\n", problem.c_str());
    tellUnkeptSettings(openWebPage());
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
  bool autostart = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--autostart") == 0) autostart = true;
  keepQtQuiet();
  QApplication app(argc, argv);
  const QtMainThreadScope handOver;  // closes before the application goes
  QApplication::setApplicationName(QStringLiteral("Ostinel"));
  QApplication::setDesktopFileName(QString::fromLatin1(appId));
  OstinelApp scene(autostart);
  applyDarkLook();
  scene.show();
  return QApplication::exec();
}

}  // namespace ostinel
