#include "app/listen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <thread>

#include "app/headless_loop.h"
#include "app/listen_log.h"
#include "app/listen_osc_in.h"
#include "app/listen_outputs_log.h"
#include "common/number_text.h"
#include "engine/engine.h"
#include "engine/engine_messages.h"
#include "remote/page_host.h"
#include "settings/start_request.h"
#include "tracking/tracker.h"

namespace ostinel {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// From the first stop signal until the process must be gone.
constexpr auto stopGrace = std::chrono::milliseconds(300);

double steadySec(SteadyTime t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }
SteadyTime steadyTime(double sec) {
  return SteadyTime(std::chrono::duration_cast<SteadyTime::duration>(std::chrono::duration<double>(sec)));
}

// After the first stop signal: a second one ends the process at once, and so does a shutdown
// that outlasts the grace (an engine thread still waiting for a stalled Arena). The stop note
// has been written by then; only threads that would write nothing more are cut short.
class ExitGuard {
 public:
  ExitGuard(HeadlessLoop& loop, SteadyTime deadline)
      : loop_(loop), thread_([this, deadline] {
          const int signal = loop_.waitForSignal(deadline);
          if (done_.load()) return;
          std::fflush(stdout);
          std::_Exit(signal != 0 ? 128 + signal : 0);
        }) {}
  ~ExitGuard() {
    done_.store(true);
    loop_.cancel();
    thread_.join();
  }
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;

 private:
  HeadlessLoop& loop_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// False when the line did not reach `out` (a full disk, a closed output): the log is lost.
bool writeLine(std::ostream& out, const std::string& line) {
  out << line << '\n' << std::flush;
  return out.good();
}

constexpr const char* lostLogMessage = "ostinel: can't write the log to standard output\n";

}  // namespace

int runListen(const ListenConfig& config, std::ostream& out, std::ostream& err) {
  // First of all, before any thread exists: every thread started later inherits the blocked signals.
  const std::shared_ptr<HeadlessLoop> loop = HeadlessLoop::create();
  if (!loop) {
    err << "ostinel: can't watch for SIGINT, SIGTERM and SIGHUP\n";
    return 1;
  }
  const std::optional<std::vector<InputInfo>> inputs = inputDetails();
  const DeviceChoice choice = chooseListenDevice(config, inputs);
  if (choice.error) {
    err << "ostinel: " << *choice.error << '\n';
    return 1;
  }
  if (choice.warning) err << "ostinel: " << *choice.warning << '\n';

  auto engine = std::make_unique<Engine>(loop);
  // Before the run: a port that is taken stops the start, as an unreachable Arena does.
  ListenOscIn::Opened oscIn = ListenOscIn::open(config.settings.oscIn, config.settings.oscInFrom, loop, *engine, err,
                                                steadySec(std::chrono::steady_clock::now()));
  if (oscIn.error) {
    err << "ostinel: " << *oscIn.error << '\n';
    return 1;
  }
  PageHost::Opened web = PageHost::open(config.settings.web, config.settings.webToken, loop, *engine, err);
  if (web.error) {
    err << "ostinel: " << *web.error << '\n';
    return 1;
  }
  ListenConfig headed = config;  // what the header line tells
  if (web.host) {
    headed.webUrl = web.host->url();
    err << "Remote page: " << headed.webUrl << '\n' << std::flush;
  }
  engine->start(startRequest(config.settings, choice.device));

  std::optional<ListenLog> log;  // from the moment listening runs
  std::optional<std::string> shownError;
  ListenOutputsLog outputsLog;
  std::uint64_t noticesTold = 0;  // of the engine's one-off events
  bool beatShown = false;         // the grid was confident, as last told
  bool logLost = false;
  for (;;) {
    SteadyTime deadline =
        log ? steadyTime(log->nextDueSec()) : std::chrono::steady_clock::now() + std::chrono::hours(1);
    if (oscIn.input) deadline = std::min(deadline, steadyTime(oscIn.input->nextReportSec()));
    if (loop->runOnce(deadline) != 0) break;
    const double now = steadySec(std::chrono::steady_clock::now());
    if (oscIn.input) oscIn.input->report(now);
    const PublishedState& values = engine->published();
    if (web.host) web.host->publish(values, now);
    if (!log) {
      if (values.running) {
        for (const std::string& skipped : values.skippedTargets)
          err << oscSkippedMessage(skipped) << '\n' << std::flush;
        if (!writeLine(out, headerLine(choice.device, inputs, headed))) {
          logLost = true;
          break;
        }
        log.emplace(now, values.state);
        shownError = values.error;
      } else if (values.error) {
        err << *values.error << '\n' << std::flush;
        return 1;
      }
      continue;
    }
    // A run whose tick broke has stopped: that is a failure of the service, not a stop by signal.
    if (!values.running) {
      if (values.error) err << *values.error << '\n' << std::flush;
      return 1;
    }
    // A capture that fails during the run: tracking goes on, as in the window, and the input is
    // opened again; its return is one line too.
    if (values.error != shownError) {
      if (values.error)
        err << *values.error << '\n' << std::flush;
      else
        err << "Audio input back\n" << std::flush;
      shownError = values.error;
    }
    for (const std::string& line : outputsLog.update(values.outputs)) err << line << '\n' << std::flush;
    // The engine keeps the latest few: the count tells which of them are new.
    const std::uint64_t firstKept = values.noticesTotal - values.notices.size();
    for (std::uint64_t i = std::max(noticesTold, firstKept); i < values.noticesTotal; ++i)
      err << values.notices[static_cast<std::size_t>(i - firstKept)] << '\n' << std::flush;
    noticesTold = values.noticesTotal;
    // Found while the outputs place beats on the grid: confident, with the tempo locked.
    if (beatUsable(values.beat, values.state) != beatShown) {
      beatShown = !beatShown;
      err << (beatShown ? beatFoundMessage(values.beat.periodSec) : beatLostMessage()) << '\n' << std::flush;
    }
    if (auto line = log->update(now, values); line && !writeLine(out, *line)) {
      logLost = true;
      break;
    }
  }

  if (logLost) err << lostLogMessage << std::flush;
  ExitGuard guard(*loop, std::chrono::steady_clock::now() + stopGrace);
  oscIn.input.reset();  // no command after the stop
  web.host.reset();
  engine->stop();
  if (!logLost && log && !writeLine(out, log->line(steadySec(std::chrono::steady_clock::now()), engine->published()))) {
    err << lostLogMessage << std::flush;
    logLost = true;
  }
  engine.reset();
  return logLost ? 1 : 0;
}

int listDevices(std::ostream& out, std::ostream& err) {
  const std::optional<std::vector<InputInfo>> inputs = inputDetails();
  if (!inputs) {
    err << "ostinel: no sound server answers (PulseAudio or PipeWire), so there are no inputs to list\n";
    return 1;
  }
  out << inputListText(*inputs) << std::flush;
  return 0;
}

}  // namespace ostinel
