// Entry point of the headless module (see listen_module.h).

#include "app/listen_module.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/listen.h"
#include "app/listen_config.h"
#include "settings/settings.h"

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

extern "C" __attribute__((visibility("default"))) int ostinel_listen_main(int argc, char** argv) {
  using namespace ostinel;
  const CommandLine cmd = parseCommandLine(std::vector<std::string>(argv, argv + argc));
  switch (cmd.mode) {
    case Mode::listen:
      // Checked before anything opens a descriptor that could take its number.
      if (::fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        std::cerr << "ostinel: can't write the log to standard output (it is closed)\n";
        return 1;
      }
      return runListen(listenConfig(cmd.listen), std::cout, std::cerr);
    case Mode::listDevices: return listDevices(std::cout, std::cerr);
    default: std::cerr << "ostinel: the headless module runs only --listen and --list-devices\n"; return 2;
  }
}
