#pragma once
// What the double holds and records, shared by its sessions and its API under one mutex.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/arena_double/arena_double.h"

namespace ostinel::arena_double {

/// Seconds on the steady clock, as the double stamps requests and frames.
double steadyNowSec();

struct DoubleState {
  DoubleState(bool logEverything, double tempoBpm) : logging(logEverything), tempo(tempoBpm) {}

  /// One line on stderr when the double logs.
  void log(const std::string& line) const;
  /// The composition as GET answers it: the raw body when one is set. Call with the mutex held.
  std::string compositionLocked() const;
  /// The same, taking the mutex.
  std::string compositionText() const;
  /// Stamps and keeps one WebSocket event.
  void recordFrame(DoubleFrame f);
  /// Sets the fault; the requests stalled so far get their answers. Call with the mutex held.
  void setFaultLocked(ArenaDouble::Fault f);

  const bool logging;

  mutable std::mutex mutex;  // guards everything below
  double tempo;
  std::vector<double> puts;
  std::vector<DoubleRequest> requests;
  std::vector<DoubleFrame> frames;
  int presses = 0;
  std::vector<double> pressedAtSec;
  int connections = 0;
  int webSockets = 0;
  double delaySec = 0.0;
  ArenaDouble::Fault fault = ArenaDouble::Fault::none;
  std::vector<std::function<void()>> stalled;  // each releases one stalled request (on the io thread)
  int status = 0;
  std::optional<std::string> raw;
  bool refuseWebSocket = false;
};

}  // namespace ostinel::arena_double
