// The line printed when no Qt platform plugin can open the window.

#include "ui/platform_message.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ostinel {
namespace {

// Feeds noPlatformMessage made-up display settings and plugin sets and compares the whole line,
// then asks hasPlatformPlugin about the real installation. The table separates a missing plugin
// from one that is present but could not be used, with and without a platform asked for by name.
TEST(PlatformMessage, SaysWhichDisplayWasFoundAndWhatIsMissing) {
  const std::set<std::string> everything{"xcb", "wayland", "offscreen"};
  const std::set<std::string> noWayland{"xcb", "offscreen"};
  const struct {
    // Filled in the order Wayland display, X display, QT_QPA_PLATFORM; an empty string counts as
    // unset.
    DisplayEnv env;
    std::set<std::string> plugins;
    // With both displays set, Wayland is the one reported. For "bogus:opt=1;xcb" the plugin counts
    // as missing even though xcb is in the set.
    std::string line;
  } table[] = {
      {{"wayland-0", "", ""},
       noWayland,
       "found Wayland display \"wayland-0\", but Qt's Wayland plugin is missing (install qt6-wayland)"},
      {{"wayland-0", ":0", ""},
       noWayland,
       "found Wayland display \"wayland-0\", but Qt's Wayland plugin is missing (install qt6-wayland)"},
      {{"", ":0", ""}, {"offscreen"}, "found X display \":0\", but Qt's X11 plugin is missing (install libqt6gui6)"},
      {{"", ":0", ""}, everything, "found X display \":0\", but could not connect to it"},
      {{"", "", "wayland"},
       noWayland,
       "found no display (WAYLAND_DISPLAY and DISPLAY are unset), but QT_QPA_PLATFORM asks for \"wayland\" and "
       "Qt's plugin for it is missing (install qt6-wayland)"},
      {{"", ":1", "bogus:opt=1;xcb"},
       everything,
       "found X display \":1\", but QT_QPA_PLATFORM asks for \"bogus:opt=1;xcb\" and Qt's plugin for it is missing "
       "(unset QT_QPA_PLATFORM, or use --snapshot OUT.png or --test FILE)"},
      {{"wayland-1", "", "wayland"},
       everything,
       "found Wayland display \"wayland-1\", but Qt's \"wayland\" platform could not use it"},
      {{"", "", ""},
       everything,
       "found no display (WAYLAND_DISPLAY and DISPLAY are unset); use --snapshot OUT.png or --test FILE"},
  };
  for (const auto& row : table) {
    // Answers from the row's set, so the table gives the same result whatever plugins the machine
    // has.
    const auto has = [&](const std::string& name) { return row.plugins.count(name) > 0; };
    EXPECT_EQ(noPlatformMessage(row.env, has), "ostinel: can't open the window: " + row.line);
  }
}

// Needs Qt's offscreen plugin installed, unlike the table test.
TEST(PlatformMessage, FindsTheInstalledPlugins) {
  EXPECT_TRUE(hasPlatformPlugin("offscreen"));  // the tests' own platform
  EXPECT_FALSE(hasPlatformPlugin("nosuchplatform"));
  EXPECT_FALSE(hasPlatformPlugin("off"));  // a name is matched whole
  EXPECT_FALSE(hasPlatformPlugin(""));
}

}  // namespace
}  // namespace ostinel
