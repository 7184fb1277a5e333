// Entry point of the headless module (see listen_module.h).

#include "app/listen_module.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/listen.h"
#include "app/listen_config.h"
#include "app/module_exit.h"
#include "settings/settings.h"

namespace {

// Runs --listen with the window's stored settings (in a build without the window: their defaults)
// under the command line's; a new page token is kept in the settings where there are any.
int listenWithSettings(const ostinel::ListenArgs& args) {
#ifdef OSTINEL_WITH_WINDOW
  ostinel::Settings settings;
  for (const std::string& problem : settings.problems()) std::cerr << "ostinel: " << problem << '\n';
  const ostinel::ListenConfig config = ostinel::withCommandLine(settings.readAll(), args);
  const ostinel::WebTokenStore store = [&settings](const std::string& token) {
    ostinel::StoredSettings holding;
    holding.webToken = token;
    return settings.write(ostinel::option::webToken, holding);
  };
#else
  const ostinel::ListenConfig config = ostinel::withCommandLine(ostinel::StoredSettings(), args);
  const ostinel::WebTokenStore store;
#endif
  std::cerr << std::flush;  // before the run's own writer takes standard error
  return ostinel::runListen(config, store, STDOUT_FILENO, STDERR_FILENO);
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
      return moduleExit(listenWithSettings(cmd.listen));
    case Mode::listDevices: return listDevices(std::cout, std::cerr);
    default: std::cerr << "ostinel: the headless module runs only --listen and --list-devices\n"; return 2;
  }
}
