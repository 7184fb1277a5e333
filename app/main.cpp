// Entry point: reads the command line before anything else and runs the chosen mode.

#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_test.h"
#include "app/listen.h"
#include "ui/settings.h"
#ifdef OSTINEL_WITH_WINDOW
#include "app/plot.h"
#include "app/plot_data.h"
#include "app/snapshot.h"
#include "ui/run_plot.h"
#include "ui/ostinel_app.h"
#endif

#ifndef OSTINEL_VERSION
#define OSTINEL_VERSION "unknown"
#endif

namespace {

// The window's stored settings (in a build without the window: their defaults), under the
// command line's.
ostinel::ListenConfig listenConfig(const ostinel::ListenArgs& args) {
#ifdef OSTINEL_WITH_WINDOW
  return ostinel::withCommandLine(ostinel::Settings().readAll(), args);
#else
  return ostinel::withCommandLine(ostinel::StoredSettings(), args);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ostinel;
  const std::vector<std::string> args(argv, argv + argc);
  const Command cmd = parseCommandLine(args);
  switch (cmd.mode) {
    case Mode::test: {
      if (cmd.plotPath.empty()) return runTest(cmd.path, cmd.startBpm, std::cout, std::cerr);
#ifdef OSTINEL_WITH_WINDOW
      // Qt comes in only now, after the whole run, and only for the picture.
      PlotData data(runplot::kPlotPixels);
      const int status = runTest(cmd.path, cmd.startBpm, std::cout, std::cerr, &data);
      if (status != 0) return status;
      return writeRunPlot(cmd.plotPath, data, cmd.path, std::cerr);
#else
      std::cerr << "ostinel: this build has no window, so --plot is not available\n";
      return 2;
#endif
    }
    case Mode::listen:
      return runListen(listenConfig(cmd.listen), std::cout, std::cerr);
    case Mode::listDevices:
      return listDevices(std::cout, std::cerr);
    case Mode::invalid:
      std::cerr << "ostinel: " << cmd.error << " (see ostinel --help)\n";
      return 2;
    case Mode::help:
      std::cout << usageText("ostinel");
      return 0;
    case Mode::version:
      std::cout << "ostinel " << OSTINEL_VERSION << '\n';
      return 0;
    case Mode::snapshot:
#ifdef OSTINEL_WITH_WINDOW
      return snapshot(cmd.path, cmd.demo, std::cout, std::cerr);
#else
      // The off-screen snapshot comes with the window.
      std::cerr << "ostinel: this build has no window yet, so --snapshot is not available\n";
      return 2;
#endif
    case Mode::window:
#ifdef OSTINEL_WITH_WINDOW
      return runWindowApp(argc, argv);
#else
      // The windowed application is not part of this build yet.
      std::cerr << "ostinel: this build has no window yet; use --test FILE (see --help)\n";
      return 2;
#endif
  }
  return 2;
}
