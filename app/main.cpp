// Entry point: reads the command line before anything else and runs the chosen mode.

#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_test.h"
#ifdef OSTINEL_WITH_WINDOW
#include "app/module.h"
#include "app/window_module.h"
#endif

#ifndef OSTINEL_VERSION
#define OSTINEL_VERSION "unknown"
#endif

#ifdef OSTINEL_WITH_WINDOW
namespace {

// The window module's entry `symbol`, or null after one line on standard error.
template <typename Entry>
Entry windowEntry(const char* symbol) {
  std::string error;
  void* found = ostinel::moduleSymbol(ostinel::windowModuleName, symbol, error);
  if (!found) std::cerr << "ostinel: " << error << '\n';
  return reinterpret_cast<Entry>(found);
}

}  // namespace
#endif

int main(int argc, char** argv) {
  using namespace ostinel;
  const std::vector<std::string> args(argv, argv + argc);
  const Command cmd = parseCommandLine(args);
  switch (cmd.mode) {
    case Mode::test:
      return runTest(cmd.path, cmd.startBpm, std::cout, std::cerr);
    case Mode::help:
      std::cout << usageText("ostinel");
      return 0;
    case Mode::version:
      std::cout << "ostinel " << OSTINEL_VERSION << '\n';
      return 0;
    case Mode::snapshot:
#ifdef OSTINEL_WITH_WINDOW
      if (auto run = windowEntry<SnapshotMain>(snapshotMainSymbol)) {
        std::cout.flush();
        return run(cmd.path.c_str(), cmd.demo ? 1 : 0);
      }
      return 2;
#else
      // The off-screen snapshot comes with the window.
      std::cerr << "ostinel: this build has no window yet, so --snapshot is not available\n";
      return 2;
#endif
    case Mode::window:
#ifdef OSTINEL_WITH_WINDOW
      if (auto run = windowEntry<WindowMain>(windowMainSymbol)) return run(argc, argv);
      return 2;
#else
      // The windowed application is not part of this build yet.
      std::cerr << "ostinel: this build has no window yet; use --test FILE (see --help)\n";
      return 2;
#endif
  }
  return 2;
}
