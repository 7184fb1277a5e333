#include "app/listen.h"

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>
#include <thread>

#include "app/headless_loop.h"
#include "app/listen_log.h"
#include "app/listen_osc_in.h"
#include "app/listen_outputs_log.h"
#include "common/input_channel.h"
#include "common/log_writer.h"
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
// that outlasts the grace (an engine thread still waiting for a stalled Arena, a log nobody
// reads). Only threads that would write nothing more that reaches anyone are cut short.
class ExitGuard {
 public:
  ExitGuard(HeadlessLoop& loop, SteadyTime deadline, int graceStatus)
      : loop_(loop), thread_([this, deadline, graceStatus] {
          const int signal = loop_.waitForSignal(deadline);
          if (done_.load()) return;
          std::_Exit(signal != 0 ? 128 + signal : graceStatus);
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

constexpr const char* lostLogMessage = "ostinel: can't write the log to standard output";

// The run itself: every line through `log` (standard output's) and `err` (standard error's, the
// same queue), so that no write ever holds this thread. Returns the exit status, the log written
// or given up on.
int listen(const ListenConfig& config, const std::shared_ptr<HeadlessLoop>& loop, LogWriter& log, std::ostream& err) {
  const std::optional<std::vector<InputInfo>> inputs = inputDetails();
  const DeviceChoice choice = chooseListenDevice(config, inputs);
  if (choice.error) {
    err << "ostinel: " << *choice.error << '\n';
    return 1;
  }
  if (choice.warning) err << "ostinel: " << *choice.warning << '\n';
  // A channel the chosen input lacks is the command line's fault; the default input's channels
  // are known only once it opens (then the start says so).
  if (choice.device && inputs) {
    for (const InputInfo& i : *inputs) {
      if (i.device == *choice.device && !hasChannel(config.settings.channel, i.channels)) {
        err << "ostinel: "
            << missingChannelMessage("the input \"" + i.device.name + "\"", config.settings.channel, i.channels)
            << '\n';
        return 2;
      }
    }
  }

  auto engine = std::make_unique<Engine>(loop);
  // Every notice as it happens: the published ones keep only the latest few.
  engine->setNoticeSink([&log](const std::string& notice) { log.write(LogStream::err, notice); });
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
    err << "Remote page: " << headed.webUrl << '\n';
  }
  engine->start(startRequest(config.settings, choice.device));

  std::optional<ListenLog> listening;  // from the moment listening runs
  std::optional<std::string> shownError;
  ListenOutputsLog outputsLog;
  bool beatShown = false;  // the grid was confident, as last told
  bool logLost = false;
  for (;;) {
    SteadyTime deadline =
        listening ? steadyTime(listening->nextDueSec()) : std::chrono::steady_clock::now() + std::chrono::hours(1);
    if (oscIn.input) deadline = std::min(deadline, steadyTime(oscIn.input->nextReportSec()));
    if (loop->runOnce(deadline) != 0) break;
    // The writer wakes the loop when standard output fails.
    if (log.failed(LogStream::out)) {
      logLost = true;
      break;
    }
    const double now = steadySec(std::chrono::steady_clock::now());
    if (oscIn.input) oscIn.input->report(now);
    const PublishedState& values = engine->published();
    if (web.host) web.host->publish(values, now);
    if (!listening) {
      if (values.running) {
        for (const std::string& skipped : values.skippedTargets) err << oscSkippedMessage(skipped) << '\n';
        log.write(LogStream::out, headerLine(choice.device, inputs, headed));
        listening.emplace(now, values.state);
        shownError = values.error;
      } else if (values.error) {
        err << *values.error << '\n';
        return 1;
      }
      continue;
    }
    // A run whose tick broke has stopped: that is a failure of the service, not a stop by signal.
    if (!values.running) {
      if (values.error) err << *values.error << '\n';
      return 1;
    }
    // A capture that fails during the run: tracking goes on, as in the window, and the input is
    // opened again; its return is one line too.
    if (values.error != shownError) {
      err << (values.error ? *values.error : std::string("Audio input back")) << '\n';
      shownError = values.error;
    }
    for (const std::string& line : outputsLog.update(values.outputs)) err << line << '\n';
    // Found while the outputs place beats on the grid: confident, with the tempo locked.
    if (beatUsable(values.beat, values.state) != beatShown) {
      beatShown = !beatShown;
      err << (beatShown ? beatFoundMessage(values.beat.periodSec) : beatLostMessage()) << '\n';
    }
    if (auto line = listening->update(now, values)) log.write(LogStream::out, *line);
  }

  if (logLost) err << lostLogMessage << '\n';
  const SteadyTime graceEnd = std::chrono::steady_clock::now() + stopGrace;
  ExitGuard guard(*loop, graceEnd, logLost ? 1 : 0);
  if (oscIn.input) oscIn.input->reportNow();
  oscIn.input.reset();  // no command after the stop
  web.host.reset();
  engine->stop();
  if (!logLost && listening)
    log.write(LogStream::out, listening->line(steadySec(std::chrono::steady_clock::now()), engine->published()));
  engine.reset();
  bool drained = log.drain(graceEnd);
  if (!logLost && log.failed(LogStream::out)) {
    logLost = true;
    err << lostLogMessage << '\n';
    drained = log.drain(graceEnd);
  }
  const int status = logLost ? 1 : 0;
  // A log nobody reads would hold the exit for ever: what it still holds is given up.
  if (!drained) std::_Exit(status);
  return status;
}

}  // namespace

int runListen(const ListenConfig& config, int outFd, int errFd) {
  // A reader that goes away (`| head -1`) is a failed write to act on, not a signal that kills.
  std::signal(SIGPIPE, SIG_IGN);
  // First of all, before any thread exists: every thread started later inherits the blocked signals.
  const std::shared_ptr<HeadlessLoop> loop = HeadlessLoop::create();
  if (!loop) {
    dprintf(errFd, "ostinel: can't watch for SIGINT, SIGTERM and SIGHUP\n");
    return 1;
  }
  std::optional<LogWriter> log;
  try {
    log.emplace(outFd, errFd, [loop](LogStream) { loop->post([] {}); });
  } catch (const std::system_error& e) {
    dprintf(errFd, "ostinel: can't start the log's thread: %s\n", e.what());
    return 1;
  }
  int status = 0;
  {
    LogLineStream err(*log, LogStream::err);
    status = listen(config, loop, *log, err);
  }
  // As above, for a run that ended before it listened.
  if (!log->drain(std::chrono::steady_clock::now() + stopGrace)) std::_Exit(status);
  return status;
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
