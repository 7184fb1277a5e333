// GoogleTest main for the window's tests: an offscreen QApplication, a private settings folder
// and the program's fonts.

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/brand.h"
#include "ui/content_view.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Settings go to a folder of this run only, never the user's.
  QTemporaryDir config;
  if (!config.isValid()) return 2;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
  QApplication app(argc, argv);
#ifndef OSTINEL_TEST_NO_FONTS
  ostinel::Brand::loadFonts();
  ostinel::applyDarkLook();
#endif
  return RUN_ALL_TESTS();
}
