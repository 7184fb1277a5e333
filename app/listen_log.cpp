/*
 * Turns published values into log lines, remembering the last state and signal seen so that a
 * change is logged at once.
 */
#include "app/listen_log.h"

#include "offline/log_line.h"

namespace ostinel {

ListenLog::ListenLog(double startSec, FollowState state) : start_(startSec), state_(state) {}

std::optional<std::string> ListenLog::update(double nowSec, const PublishedState& values) {
  const double t = nowSec - start_;
  const bool due = t >= nextDue_;
  // A change leaves the periodic schedule alone, while a late call at 10 s writes one line and
  // moves on to 12.
  if (!due && values.state == state_ && values.noSignal == noSignal_) return std::nullopt;
  state_ = values.state;
  noSignal_ = values.noSignal;
  while (nextDue_ <= t) nextDue_ += logEverySec;
  return line(nowSec, values);
}

std::string ListenLog::line(double nowSec, const PublishedState& values) const {
  return logLine(nowSec - start_, values.state, values.bpm, values.note);
}

}  // namespace ostinel
