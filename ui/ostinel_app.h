#pragma once
// The windowed application: one engine, one frameless window titled "Ostinel" that follows its content.

#include <memory>
#include <optional>
#include <string>

#include "engine/engine_control.h"
#include "ui/main_window.h"

namespace ostinel {

class OscCommandInput;
class PageHost;

/// The application scene: loads the fonts, owns the one engine, opens the window.
class OstinelApp {
 public:
  /// Loads the fonts; needs a QApplication. `autostart` comes from the command line.
  explicit OstinelApp(bool autostart);
  ~OstinelApp();
  OstinelApp(const OstinelApp&) = delete;
  OstinelApp& operator=(const OstinelApp&) = delete;
  /// The engine, made on first use.
  EngineControl& engine();
  /// Opens the window.
  void show();
  MainWindow* window() const { return window_.get(); }

 private:
  bool autostart_;
  void openOscIn();
  std::optional<std::string> openWebPage();
  void tellUnkeptSettings(const std::optional<std::string>& tokenUnkept);

  std::unique_ptr<EngineControl> engine_;
  std::unique_ptr<OscCommandInput> oscIn_;  // commands over OSC, when the settings ask for it
  std::unique_ptr<PageHost> webPage_;       // the remote page, when the settings ask for it
  std::unique_ptr<MainWindow> window_;
};

/// Runs the windowed application until the user quits; returns the exit status.
int runWindowApp(int argc, char** argv);

}  // namespace ostinel
