#pragma once
// OSC in for a show: opened from the settings' texts, each command handed to the engine, and the
// drops told on standard error once a minute while there are any.
//
// Threads: main thread only (the input's own thread hands each command over to it).

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine_control.h"
#include "engine/input/osc_drop.h"
#include "engine/main_thread.h"

namespace ostinel {

class OscCommandInput;

/// How often the drops are told, s.
inline constexpr double oscInReportEverySec = 60;

/// "OSC in dropped 5 packets in the last minute: 3 malformed, 2 unknown address". Pure.
std::string oscInDroppedMessage(const OscDropCounts& lastMinute);

/// The line for a start or stop, which a show that always listens (--listen) has no use for: the first is told, then at
/// most one a minute with how many came since, so a flood of them can't fill the log. Main thread.
class IgnoredCommandLines {
 public:
  /// The line to tell for `what` from `from` at `nowSec`, or none while within the minute.
  std::optional<std::string> take(const std::string& what, const std::string& from, double nowSec);

 private:
  std::optional<double> nextSec_;
  std::uint64_t untold_ = 0;
};

/// Listens from `open` to destruction; main thread only.
class ShowOscIn {
 public:
  /// What `open` comes to: the input, or why the run can't start; neither when OSC in is off.
  struct Opened {
    std::unique_ptr<ShowOscIn> input;
    std::optional<std::string> error;
  };
  /// Opens OSC in on `address` ("[ADDR:]PORT"; "" = off) for the senders `from`, handing commands
  /// to `engine` through `main` (but start and stop, told instead, when `alwaysListening`); lines
  /// about them go to `err`. `nowSec` starts the first minute.
  static Opened open(const std::string& address, const std::vector<std::string>& from, std::shared_ptr<MainThread> main,
                     EngineControl& engine, bool alwaysListening, std::ostream& err, double nowSec);
  ~ShowOscIn();
  ShowOscIn(const ShowOscIn&) = delete;
  ShowOscIn& operator=(const ShowOscIn&) = delete;

  /// When the next report is due, steady seconds.
  double nextReportSec() const { return nextReportSec_; }
  /// Tells the last minute's drops on `err` once `nowSec` reaches the report's time.
  void report(double nowSec);
  /// Tells the drops not told yet at once (the run ends: they would be lost with it).
  void reportNow();

 private:
  ShowOscIn(std::ostream& err, double nowSec);

  IgnoredCommandLines ignored_;  // before the input: its callback uses it
  std::unique_ptr<OscCommandInput> input_;
  std::ostream& err_;
  double nextReportSec_;
  OscDropCounts told_{};
};

}  // namespace ostinel
