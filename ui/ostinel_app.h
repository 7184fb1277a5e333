#pragma once
// The windowed application: one engine, one frameless window titled "Ostinel" that follows its content.

#include <memory>
#include <optional>
#include <string>

#include "engine/engine_control.h"
#include "ui/main_window.h"

namespace ostinel {

class LiveShow;

/// The application scene: loads the fonts, owns the one show (the engine with its OSC in and page),
/// opens the window.
class OstinelApp {
 public:
  /// Loads the fonts; needs a QApplication. `autostart` comes from the command line.
  explicit OstinelApp(bool autostart);
  ~OstinelApp();
  OstinelApp(const OstinelApp&) = delete;
  OstinelApp& operator=(const OstinelApp&) = delete;
  /// The show, the engine the window drives; made on first use.
  EngineControl& engine();
  /// Opens the window.
  void show();
  MainWindow* window() const { return window_.get(); }

 private:
  bool autostart_;
  void openOscIn();
  std::optional<std::string> openWebPage();
  void tellUnkeptSettings(const std::optional<std::string>& tokenUnkept);

  LiveShow& liveShow();

  std::unique_ptr<LiveShow> show_;  // with OSC in and the remote page, when the settings ask for them
  bool oscInTried_ = false;
  std::unique_ptr<MainWindow> window_;
};

/// Runs the windowed application until the user quits; returns the exit status.
int runWindowApp(int argc, char** argv);

}  // namespace ostinel
