// Entry point: reads the command line before anything else and runs the chosen mode.

#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_test.h"

#ifndef OSTINEL_VERSION
#define OSTINEL_VERSION "unknown"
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
      // The off-screen snapshot comes with the window.
      std::cerr << "ostinel: this build has no window yet, so --snapshot is not available\n";
      return 2;
    case Mode::window:
      // The windowed application is not part of this build yet.
      std::cerr << "ostinel: this build has no window yet; use --test FILE (see --help)\n";
      return 2;
  }
  return 2;
}
