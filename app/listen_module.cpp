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
#include "app/listen_web_token.h"
#include "app/module_exit.h"
#include "settings/settings.h"

namespace {

// The window's stored settings (in a build without the window: their defaults), under the
// command line's, with the remote page's token settled (kept in the settings where there are any).
std::optional<ostinel::ListenConfig> listenConfig(const ostinel::ListenArgs& args) {
#ifdef OSTINEL_WITH_WINDOW
  ostinel::Settings settings;
  for (const std::string& problem : settings.problems()) std::cerr << "ostinel: " << problem << '\n';
  ostinel::ListenConfig config = ostinel::withCommandLine(settings.readAll(), args);
  const ostinel::WebTokenStore store = [&settings](const std::string& token) {
    ostinel::StoredSettings holding;
    holding.webToken = token;
    return settings.write(ostinel::option::webToken, holding);
  };
#else
  ostinel::ListenConfig config = ostinel::withCommandLine(ostinel::StoredSettings(), args);
  const ostinel::WebTokenStore store;
#endif
  if (!ostinel::settleWebToken(config, store, std::cerr)) return std::nullopt;
  return config;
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
      if (const std::optional<ListenConfig> config = listenConfig(cmd.listen))
        return moduleExit(runListen(*config, STDOUT_FILENO, STDERR_FILENO));
      return 1;
    case Mode::listDevices: return listDevices(std::cout, std::cerr);
    default: std::cerr << "ostinel: the headless module runs only --listen and --list-devices\n"; return 2;
  }
}
