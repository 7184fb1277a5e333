#include "engine/engine_messages.h"

#include "common/number_text.h"

#include <cmath>

namespace ostinel {

std::string connectingNote(const std::string& host) { return "connecting to " + host; }

std::string listeningNote() { return "listening"; }

std::string stoppedNote(double bpm) { return "Stopped. Arena left at " + formatFixed(bpm, 2) + " BPM"; }

std::string unreachableMessage(const std::string& host) {
  return "Can't reach Arena at " + host + ". In Arena: Preferences > Webserver, enable it (port 8080).";
}

std::string outOfRangeMessage(double bpm) {
  // A value too large to read as a number gets no digits either (1e308 would print 309 of them).
  if (!std::isfinite(bpm) || std::abs(bpm) >= 1e6)
    return "Arena reports a tempo of an unusable value, outside 20\u2013500.";
  return "Arena reports a tempo of " + formatFixed(bpm, 2) + " BPM, outside 20\u2013500.";
}

std::string noAudioMessage() { return "That input has no audio."; }

std::string captureFailedMessage(const std::string& detail) { return "Audio input failed: " + detail; }

}  // namespace ostinel
