#pragma once
// The log line of the offline run and the headless mode.

#include <string>
#include <string_view>

#include "tracking/follower.h"

namespace ostinel {

/// Seconds between two log lines that show no change of state.
inline constexpr double logEverySec = 3.0;

/// One log line without its line feed: "%6.1fs  %-9s %7.2f  %s" (time s, state, tempo BPM,
/// note), formatted in the C locale whatever the process locale is. Pure, any thread.
std::string logLine(double nowSec, FollowState state, double bpm, std::string_view note);

}  // namespace ostinel
