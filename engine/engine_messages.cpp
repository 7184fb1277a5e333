#include "engine/engine_messages.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace ostinel {

std::string fixedText(double value, int decimals) {
  char digits[512];
  const auto res = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  return res.ec == std::errc{} ? std::string(digits, res.ptr) : std::string("0");
}

std::string connectingNote(const std::string& host) { return "connecting to " + host; }

std::string listeningNote() { return "listening"; }

std::string stoppedNote(double bpm) { return "Stopped. Arena left at " + fixedText(bpm, 2) + " BPM"; }

std::string unreachableMessage(const std::string& host) {
  return "Can't reach Arena at " + host + ". In Arena: Preferences > Webserver, enable it (port 8080).";
}

std::string outOfRangeMessage(double bpm) {
  // A value too large to read as a number gets no digits either (1e308 would print 309 of them).
  if (!std::isfinite(bpm) || std::abs(bpm) >= 1e6)
    return "Arena reports a tempo of an unusable value, outside 20\u2013500.";
  return "Arena reports a tempo of " + fixedText(bpm, 2) + " BPM, outside 20\u2013500.";
}

std::string noAudioMessage() { return "That input has no audio."; }

std::string captureFailedMessage(const std::string& detail) { return "Audio input failed: " + detail; }

std::string oscSkippedMessage(const std::string& target) {
  return "OSC target skipped, not HOST:PORT: \"" + target + "\"";
}

}  // namespace ostinel
