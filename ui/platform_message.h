#pragma once
// The one line printed when Qt can load no platform plugin: which display was found, and what to install.

#include <functional>
#include <string>

namespace ostinel {

/// What the environment says about the display (empty when unset).
struct DisplayEnv {
  std::string wayland;   ///< WAYLAND_DISPLAY
  std::string x11;       ///< DISPLAY
  std::string platform;  ///< QT_QPA_PLATFORM
};

/// Reads WAYLAND_DISPLAY, DISPLAY and QT_QPA_PLATFORM; any thread.
DisplayEnv displayEnv();

/// True when Qt's platform plugin `name` ("wayland", "xcb", ...) is installed in Qt's plugin folders.
bool hasPlatformPlugin(const std::string& name);

/// The line (without newline) that says why the window cannot open: the display found, and the
/// package or setting that is missing. `hasPlugin` answers as `hasPlatformPlugin` does.
std::string noPlatformMessage(const DisplayEnv& env, const std::function<bool(const std::string&)>& hasPlugin);

}  // namespace ostinel
