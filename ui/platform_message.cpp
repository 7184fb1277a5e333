/*
 * Works out, when Qt can't open a window, which display the environment offers and which plugin or
 * setting stands in the way, and puts that into one line. displayEnv takes a snapshot of the
 * variables, hasPlatformPlugin looks on disk, and noPlatformMessage joins the two. The plugin
 * check comes in as a function, so the wording can be worked out for any mix of display and
 * plugins without the real folders.
 */
#include "ui/platform_message.h"

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace ostinel {

namespace {

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  // getenv gives null for an unset name, and a std::string can't be built from null.
  return v != nullptr ? v : "";
}

// The first platform QT_QPA_PLATFORM names ("wayland;xcb" tries wayland first; "xcb:opt" has options).
std::string firstPlatform(const std::string& value) {
  const std::string first = value.substr(0, value.find(';'));
  return first.substr(0, first.find(':'));
}

// The Debian package that holds Qt's plugin for `platform`, or empty when none is known.
std::string packageFor(const std::string& platform) {
  if (platform.rfind("wayland", 0) == 0) return "qt6-wayland";
  if (platform == "xcb") return "libqt6gui6";
  return "";
}

std::string displayText(const DisplayEnv& env) {
  if (!env.wayland.empty()) return "Wayland display \"" + env.wayland + "\"";
  if (!env.x11.empty()) return "X display \"" + env.x11 + "\"";
  return "no display (WAYLAND_DISPLAY and DISPLAY are unset)";
}

}  // namespace

DisplayEnv displayEnv() {
  return DisplayEnv{envValue("WAYLAND_DISPLAY"), envValue("DISPLAY"), envValue("QT_QPA_PLATFORM")};
}

bool hasPlatformPlugin(const std::string& name) {
  if (name.empty()) return false;
  QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath)};
  const QByteArray extra = qgetenv("QT_PLUGIN_PATH");
  // QT_PLUGIN_PATH adds folders to Qt's own. Empty parts are dropped, or they would turn into a
  // search of /platforms at the root.
  if (!extra.isEmpty()) folders += QString::fromLocal8Bit(extra).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  const QString stem = QStringLiteral("libq") + QString::fromStdString(name);
  for (const QString& folder : folders) {
    const QDir platforms(folder + QStringLiteral("/platforms"));
    // The dash form catches variants: for "wayland", both libqwayland.so and libqwayland-egl.so
    // count.
    if (!platforms.entryList({stem + QStringLiteral(".so"), stem + QStringLiteral("-*.so")}, QDir::Files).isEmpty()) {
      return true;
    }
  }
  return false;
}

std::string noPlatformMessage(const DisplayEnv& env, const std::function<bool(const std::string&)>& hasPlugin) {
  const std::string prefix = "ostinel: can't open the window: ";
  const std::string found = "found " + displayText(env);
  // An explicit QT_QPA_PLATFORM is judged first, because it decides which plugin Qt tries,
  // whatever display was found.
  if (!env.platform.empty()) {
    const std::string asked = firstPlatform(env.platform);
    if (!hasPlugin(asked)) {
      const std::string package = packageFor(asked);
      return prefix + found + ", but QT_QPA_PLATFORM asks for \"" + env.platform +
             "\" and Qt's plugin for it is missing" +
             (package.empty() ? " (unset QT_QPA_PLATFORM, or use --snapshot OUT.png or --test FILE)"
                              : " (install " + package + ")");
    }
    return prefix + found + ", but Qt's \"" + asked + "\" platform could not use it";
  }
  if (env.wayland.empty() && env.x11.empty()) return prefix + found + "; use --snapshot OUT.png or --test FILE";
  if (!env.wayland.empty() && !hasPlugin("wayland")) {
    return prefix + found + ", but Qt's Wayland plugin is missing (install qt6-wayland)";
  }
  // DISPLAY must be set here: the case with neither display has already returned.
  if (env.wayland.empty() && !hasPlugin("xcb")) {
    return prefix + found + ", but Qt's X11 plugin is missing (install libqt6gui6)";
  }
  return prefix + found + ", but could not connect to it";
}

}  // namespace ostinel
