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
#include "common/input_channel.h"
#include "common/log_writer.h"
#include "common/number_text.h"
#include "engine/engine.h"
#include "engine/engine_messages.h"
#include "engine/outputs/make_outputs.h"
#include "remote/live_show.h"
#include "remote/qr_code.h"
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

// Whether the settings send the tempo anywhere: a run that doesn't is refused before anything opens.
bool sendsAnywhere(const ListenConfig& config) {
  StartRequest request = startRequest(config.settings, std::nullopt);
  request.page = !config.settings.web.empty();
  return hasAnyOutput(request);
}

// The show with its OSC in and page open, or none (the reason told on `err`): a port that is taken
// stops the start before the run, as an unreachable Arena does.
std::unique_ptr<LiveShow> openShow(const ListenConfig& config, const WebTokenStore& store,
                                   const std::shared_ptr<HeadlessLoop>& loop, LogWriter& log, std::ostream& err) {
  auto engine = std::make_unique<Engine>(loop);
  // Every notice as it happens: the published ones keep only the latest few.
  engine->setNoticeSink([&log](const std::string& notice) { log.write(LogStream::err, notice); });
  auto show = std::make_unique<LiveShow>(std::move(engine), loop, err, true);
  std::optional<std::string> error =
      show->openOscIn(config.settings.oscIn, config.settings.oscInFrom, steadySec(std::chrono::steady_clock::now()));
  if (!error)
    error = show->openPage(PageSetup{.address = config.settings.web,
                                     .token = config.settings.webToken,
                                     .newToken = config.webNewToken,
                                     .store = store});
  if (error) {
    err << "ostinel: " << *error << '\n';
    return nullptr;
  }
  if (!show->pageUrl().empty()) {
    err << "Remote page: " << show->pageUrl() << '\n';
    if (config.qr) {
      if (const std::optional<QrCode> code = encodeQr(show->pageUrl()))
        err << qrHalfBlocks(*code);
      else
        err << "ostinel: the remote page's address is too long for a QR code\n";
    }
  }
  return show;
}

// What the loop has told of the run so far.
struct Told {
  std::optional<ListenLog> listening;  // from the moment listening runs
  std::optional<std::string> error;
  bool beat = false;  // the grid was confident, as last told
};

// Before the run listens: the header once it does; false when the start failed.
bool tellStart(const PublishedState& values, double nowSec, const std::string& header, LogWriter& log,
               std::ostream& err, Told& told) {
  if (values.running) {
    for (const std::string& skipped : values.skippedTargets) err << oscSkippedMessage(skipped) << '\n';
    log.write(LogStream::out, header);
    told.listening.emplace(nowSec, values.state);
    told.error = values.error;
  } else if (values.error) {
    err << *values.error << '\n';
    return false;
  }
  return true;
}

// While the run listens: its changes, one line each, and the log's line when one is due; false when
// the run broke.
bool tellRunning(const PublishedState& values, double nowSec, LiveShow& show, LogWriter& log, std::ostream& err,
                 Told& told) {
  // A run whose tick broke has stopped: that is a failure of the service, not a stop by signal.
  if (!values.running) {
    if (values.error) err << *values.error << '\n';
    return false;
  }
  // A capture that fails during the run: tracking goes on, as in the window, and the input is
  // opened again; its return is one line too.
  if (values.error != told.error) {
    err << (values.error ? *values.error : std::string("Audio input back")) << '\n';
    told.error = values.error;
  }
  show.tellOutputs();
  // Found while the outputs place beats on the grid: confident, with the tempo locked.
  if (beatUsable(values.beat, values.state) != told.beat) {
    told.beat = !told.beat;
    err << (told.beat ? beatFoundMessage(values.beat.periodSec) : beatLostMessage()) << '\n';
  }
  if (auto line = told.listening->update(nowSec, values)) log.write(LogStream::out, *line);
  return true;
}

// Why following the run ended.
enum class End { signal, logLost, failed };

// Follows the run until a stop signal, a log that can't be written or a run that failed.
End follow(LiveShow& show, HeadlessLoop& loop, const std::string& header, LogWriter& log, std::ostream& err,
           Told& told) {
  for (;;) {
    SteadyTime deadline = told.listening ? steadyTime(told.listening->nextDueSec())
                                         : std::chrono::steady_clock::now() + std::chrono::hours(1);
    if (const std::optional<double> due = show.nextDueSec()) deadline = std::min(deadline, steadyTime(*due));
    if (loop.runOnce(deadline) != 0) return End::signal;
    // The writer wakes the loop when standard output fails.
    if (log.failed(LogStream::out)) return End::logLost;
    const double now = steadySec(std::chrono::steady_clock::now());
    show.tick(now);
    const PublishedState& values = show.published();
    const bool goesOn = told.listening ? tellRunning(values, now, show, log, err, told)
                                       : tellStart(values, now, header, log, err, told);
    if (!goesOn) return End::failed;
  }
}

// The stop after a signal or a lost log: the last line with the stop note, the log written or
// given up on within the grace. Returns the exit status.
int stop(std::unique_ptr<LiveShow> show, HeadlessLoop& loop, bool logLost, LogWriter& log, std::ostream& err,
         const Told& told) {
  if (logLost) err << lostLogMessage << '\n';
  const SteadyTime graceEnd = std::chrono::steady_clock::now() + stopGrace;
  ExitGuard guard(loop, graceEnd, logLost ? 1 : 0);
  show->closeControls();  // no command after the stop
  show->stop();
  if (!logLost && told.listening)
    log.write(LogStream::out, told.listening->line(steadySec(std::chrono::steady_clock::now()), show->published()));
  show.reset();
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

// The run itself: every line through `log` (standard output's) and `err` (standard error's, the
// same queue), so that no write ever holds this thread. Returns the exit status, the log written
// or given up on.
int listen(const ListenConfig& config, const WebTokenStore& store, const std::shared_ptr<HeadlessLoop>& loop,
           LogWriter& log, std::ostream& err) {
  if (!sendsAnywhere(config)) {
    err << "ostinel: " << noOutputUsage << '\n';
    return 2;
  }
  // Known only once the settings are read: the code is of the page's address.
  if (config.qr && config.settings.web.empty()) {
    err << "ostinel: --qr shows the remote page's address, and the page is off (see --web)\n";
    return 2;
  }
  const std::optional<std::vector<InputInfo>> inputs = inputDetails();
  const DeviceChoice choice = chooseListenDevice(config, inputs);
  if (choice.error) {
    err << "ostinel: " << *choice.error << '\n';
    return 1;
  }
  if (choice.warning) err << "ostinel: " << *choice.warning << '\n';
  // A channel the chosen input lacks is the command line's fault; the default input's channels
  // are known only once it opens (then the start says so).
  const InputChannel channel = parseInputChannel(config.settings.channel).value_or(InputChannel{});
  if (choice.device && inputs) {
    for (const InputInfo& i : *inputs) {
      if (i.device == *choice.device && !hasChannel(channel, i.channels)) {
        err << "ostinel: " << missingChannelMessage("the input \"" + i.device.name + "\"", channel, i.channels) << '\n';
        return 2;
      }
    }
  }

  std::unique_ptr<LiveShow> show = openShow(config, store, loop, log, err);
  if (!show) return 1;
  ListenConfig headed = config;  // what the header line tells
  headed.webUrl = show->pageUrl();
  show->start(startRequest(config.settings, choice.device));

  Told told;
  const End end = follow(*show, *loop, headerLine(choice.device, inputs, headed), log, err, told);
  if (end == End::failed) return 1;
  return stop(std::move(show), *loop, end == End::logLost, log, err, told);
}

}  // namespace

int runListen(const ListenConfig& config, const WebTokenStore& store, int outFd, int errFd) {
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
    status = listen(config, store, loop, *log, err);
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
