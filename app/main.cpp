// Entry point: reads the command line before anything else and runs the chosen mode.

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/listen_module.h"
#include "common/module.h"
#include "offline/beats_writer.h"
#include "offline/events_writer.h"
#include "offline/offline_run.h"
#include "offline/plot_data.h"
#ifdef OSTINEL_WITH_WINDOW
#include "app/window_module.h"
#endif

#ifndef OSTINEL_VERSION
#define OSTINEL_VERSION "unknown"
#endif

namespace {

// The entry `symbol` of the program's module `module`, or null after one line on standard error.
template <typename Entry>
Entry moduleEntry(const char* module, const char* symbol) {
  std::string error;
  void* found = ostinel::moduleSymbol(module, symbol, error);
  if (!found) std::cerr << "ostinel: " << error << '\n';
  return reinterpret_cast<Entry>(found);
}

#ifdef OSTINEL_WITH_WINDOW
// Whether the window's module is installed; when not, one line says where it comes from. The
// headless package runs without it.
bool windowInstalled(const std::string& what) {
  if (ostinel::moduleInstalled(ostinel::windowModuleName)) return true;
  std::cerr << "ostinel: " << what << " is not installed (it comes with the package ostinel-window); "
            << "--listen, --test FILE and --list-devices run without it (see ostinel --help)\n";
  return false;
}
#endif

// The offline run with its optional beats file and plot; the exit status.
int runOfflineMode(const ostinel::CommandLine& cmd) {
  using namespace ostinel;
  std::vector<RunObserver*> watchers;
  std::optional<BeatsWriter> beats;
  if (!cmd.beatsPath.empty()) watchers.push_back(&beats.emplace(cmd.beatsPath));
  std::optional<EventsWriter> events;
  if (!cmd.eventsPath.empty()) watchers.push_back(&events.emplace(cmd.eventsPath));
#ifdef OSTINEL_WITH_WINDOW
  PlotMain plot = nullptr;
  std::optional<PlotData> data;
  if (!cmd.plotPath.empty()) {
    // Found before the run, so a missing module costs no analysis; Qt starts only after it.
    if (!windowInstalled("--plot draws with the window, which")) return 2;
    plot = moduleEntry<PlotMain>(windowModuleName, plotMainSymbol);
    if (!plot) return 2;
    watchers.push_back(&data.emplace(plotBuckets));
  }
#else
  if (!cmd.plotPath.empty()) {
    std::cerr << "ostinel: this build has no window, so --plot is not available\n";
    return 2;
  }
#endif
  const int status = runOffline(cmd.path, cmd.startBpm, std::cout, std::cerr, watchers,
                                OfflineTuning{.channel = parseInputChannel(cmd.tuning.channel).value_or(InputChannel{}),
                                              .loBpm = cmd.tuning.loBpm,
                                              .jumpBpm = cmd.tuning.jumpBpm,
                                              .autoRange = cmd.tuning.autoRange,
                                              .barAuto = cmd.tuning.bar != option::barManualText});
  if (status != 0) return status;
  std::cout.flush();
  int result = 0;
  if (beats) {
    if (auto error = beats->finish()) {
      std::cerr << "ostinel: " << *error << '\n';
      result = 1;
    }
  }
  if (events) {
    if (auto error = events->finish()) {
      std::cerr << "ostinel: " << *error << '\n';
      result = 1;
    }
  }
#ifdef OSTINEL_WITH_WINDOW
  if (plot) result = std::max(result, plot(cmd.plotPath.c_str(), *data, cmd.path.c_str()));
#endif
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ostinel;
  const std::vector<std::string> args(argv, argv + argc);
  const CommandLine cmd = parseCommandLine(args);
  switch (cmd.mode) {
    case Mode::test: return runOfflineMode(cmd);
    case Mode::listen:
    case Mode::listDevices:
      if (auto run = moduleEntry<ListenMain>(listenModuleName, listenMainSymbol)) return run(argc, argv);
      return 2;
    case Mode::invalid: std::cerr << "ostinel: " << cmd.error << " (see ostinel --help)\n"; return 2;
    case Mode::help: std::cout << usageText("ostinel"); return 0;
    case Mode::version: std::cout << "ostinel " << OSTINEL_VERSION << '\n'; return 0;
    case Mode::snapshot:
#ifdef OSTINEL_WITH_WINDOW
      if (!windowInstalled("--snapshot draws the window, which")) return 2;
      if (auto run = moduleEntry<SnapshotMain>(windowModuleName, snapshotMainSymbol)) {
        std::cout.flush();
        return run(cmd.path.c_str(), cmd.demo ? 1 : 0);
      }
      return 2;
#else
      // The off-screen snapshot comes with the window (same message as above).
      std::cerr << "ostinel: this build has no window yet, so --snapshot is not available\n";
      return 2;
#endif
    case Mode::window:
#ifdef OSTINEL_WITH_WINDOW
      if (!windowInstalled("the window")) return 2;
      if (auto run = moduleEntry<WindowMain>(windowModuleName, windowMainSymbol)) return run(argc, argv);
      return 2;
#else
      // A build without Qt Widgets has no window; its message is kept as users have seen it.
      std::cerr << "ostinel: this build has no window yet; use --test FILE (see --help)\n";
      return 2;
#endif
  }
  return 2;
}
