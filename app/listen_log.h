#pragma once
// The rhythm of the headless mode's log: which published values become a line, and when.

#include <optional>
#include <string>

#include "engine/engine_control.h"
#include "offline/log_line.h"

namespace ostinel {

/// Decides the log lines of a run: one at every change of state or of the signal's presence
/// (the note says "no signal" while it lasts), and one every 3 s.
class ListenLog {
 public:
  /// A log whose time starts at `startSec` (steady seconds), with `state` as shown at start.
  ListenLog(double startSec, FollowState state);
  /// The line for `values` at `nowSec`, when one is due (the format of --test's log).
  std::optional<std::string> update(double nowSec, const PublishedState& values);
  /// When the next periodic line is due, steady seconds.
  double nextDueSec() const { return start_ + nextDue_; }
  /// The line for `values` at `nowSec` whatever is due (the last line, with the stop note).
  std::string line(double nowSec, const PublishedState& values) const;

 private:
  double start_;
  double nextDue_ = logEverySec;  // since start
  FollowState state_;
  bool noSignal_ = false;
};

}  // namespace ostinel
