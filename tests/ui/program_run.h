#pragma once
// Runs the program as a user does, with no display at all, and compares pixel colours.

#include <QColor>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#ifndef OSTINEL_BINARY
#error "OSTINEL_BINARY must name the program"
#endif

namespace ostinel::test {

/// The program's exit status and output.
struct Ran {
  int status = -1;
  QByteArray out, err;
};

/// Runs the program in `dir` with no display and an empty settings folder; `platform`, when given,
/// is set as QT_QPA_PLATFORM.
inline Ran runProgram(const QStringList& args, const QTemporaryDir& dir, const QString& platform = {}) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  if (!platform.isEmpty()) env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
#ifdef OSTINEL_CHILD_TSAN_OPTIONS
  env.insert(QStringLiteral("TSAN_OPTIONS"), QStringLiteral(OSTINEL_CHILD_TSAN_OPTIONS));
#endif
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(dir.path());
  p.start(QStringLiteral(OSTINEL_BINARY), args);
  EXPECT_TRUE(p.waitForFinished(120000));
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
          p.readAllStandardError()};
}

/// True when `c` is (r, g, b) give or take `tolerance` on each channel.
inline bool near(const QColor& c, int r, int g, int b, int tolerance = 3) {
  return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
         std::abs(c.blue() - b) <= tolerance;
}

}  // namespace ostinel::test
