/*
 * Builds the one-line texts a person reads about the engine: the note while it starts or after it
 * stops, error lines, and notices of one-off events. Each function returns a finished string and
 * keeps no state; deciding when to show it is left to callers such as `Engine`. Notices about a
 * single command end with its source in brackets, from `commandSourceText`. The bounds 20–500 are
 * literal text in these messages, so they do not follow a change of the limits elsewhere.
 */
#include "engine/engine_messages.h"

#include <cmath>

#include "common/command_table.h"
#include "common/number_text.h"
#include "common/printable_text.h"
#include "tracking/tracker.h"

namespace ostinel {

// A host of up to 60 code points comes back whole. A longer one keeps its first 59 plus an
// ellipsis, so the result is never over 60.
std::string shortHost(const std::string& host) {
  // Counted in code points, so that the cut never splits a UTF-8 sequence.
  constexpr std::size_t keep = 59;
  std::size_t points = 0, cut = host.size();
  for (std::size_t i = 0; i < host.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9, and only
    // C3 adds a point.
    if ((static_cast<unsigned char>(host[i]) & 0xC0) == 0x80) continue;
    // Remembers where the 60th code point starts, but the cut is used only if a 61st follows.
    if (points == keep) cut = i;
    if (++points > keep + 1) return host.substr(0, cut) + "\u2026";
  }
  return host;
}

// `Engine::start` shows this when a host is given, even if Link is on too. If the start fails, the
// earlier note comes back.
std::string connectingNote(const std::string& host) { return "connecting to " + shortHost(host); }

std::string joiningLinkNote() { return "joining Link"; }

std::string listeningNote() { return "listening"; }

std::string arenaMissedNote(const std::string& host) {
  return "listening; Arena was not reached at " + shortHost(host) + ", still trying";
}

// An empty `holder` equals neither kind and gives "Stopped at". `Engine::stop` passes the tempo
// the holder was left at, or else the published one.
std::string stoppedNote(double bpm, std::optional<OutputKind> holder) {
  // Without Arena the tempo stays with the Link session's peers, so that is what the note names.
  const char* left = holder == OutputKind::arena  ? "Stopped. Arena left at "
                     : holder == OutputKind::link ? "Stopped. Link peers left at "
                                                  : "Stopped at ";
  return left + formatFixed(bpm, 2) + " BPM";
}

std::string unreachableMessage(const std::string& host) {
  return "Can't reach Arena at " + shortHost(host) + ". In Arena: Preferences > Webserver, enable it (port 8080).";
}

// The host is shortened before `printableText`, so the limit counts code points as typed.
std::string invalidHostMessage(const std::string& host) {
  return "Arena's host is not HOST or HOST:PORT: \"" + printableText(shortHost(host)) + "\"";
}

std::string noOutputsMessage() {
  return "Nothing to send the tempo to: give Arena's host, or turn on Link, OSC, MIDI clock or the remote page.";
}

std::string tooManyOscTargetsMessage(std::size_t count, std::size_t limit) {
  return "Too many OSC targets: " + std::to_string(count) + ", at most " + std::to_string(limit) + ".";
}

std::string outOfRangeMessage(double bpm) {
  // A value too large to read as a number gets no digits either (1e308 would print 309 of them).
  if (!std::isfinite(bpm) || std::abs(bpm) >= 1e6)
    return "Arena reports a tempo of an unusable value, outside 20\u2013500.";
  return "Arena reports a tempo of " + formatFixed(bpm, 2) + " BPM, outside 20\u2013500.";
}

std::string noAudioMessage() { return "That input has no audio."; }

std::string captureFailedMessage(const std::string& detail) { return "Audio input failed: " + detail; }

std::string startBrokeMessage(const std::string& what) { return "Can't start listening: " + what; }

// `Engine::publishTick` stops the run first and then publishes this as the error, so it stands
// beside the stopped note.
std::string tickBrokeMessage(const std::string& what) { return "Listening stopped: " + what; }

std::string sectionMessage(const SectionEvent& event) { return sectionText(event); }

std::string ignoredHandChangeMessage(const std::string& name, double bpm) {
  // Infinities, NaN and magnitudes from a million up get words instead of digits.
  const std::string value =
      std::isfinite(bpm) && std::abs(bpm) < 1e6 ? formatFixed(bpm, 2) + " BPM" : "an unusable value";
  return "Ignored a tempo of " + value + " set at " + name + ", outside 20\u2013500";
}

std::string oscSkippedMessage(const std::string& target) {
  return "OSC target skipped, not HOST:PORT: \"" + printableText(target) + "\"";
}

// A period of 0.5 s reads "120.0 BPM"; zero or a negative one reads "0.0 BPM" instead of dividing
// by it.
std::string beatFoundMessage(double periodSec) {
  return "Beat found at " + formatFixed(periodSec > 0 ? 60 / periodSec : 0, 1) + " BPM";
}

std::string beatLostMessage() { return "Beat lost"; }

std::string commandSourceText(const Command& command) {
  std::string text;
  switch (command.source) {
    case CommandSource::window: text = "window"; break;
    case CommandSource::osc: text = "OSC"; break;
    case CommandSource::web: text = "web page"; break;
  }
  if (!command.from.empty()) text.append(" ").append(printableText(command.from));
  return text;
}

// The command table's row chooses the words and whether a value follows. `bpm` goes unused when
// the row wants no value or the range is automatic, so `Engine::command` can pass 0 for resync,
// start and stop.
std::string commandTakenMessage(const Command& command, double bpm) {
  const CommandRow& row = commandRow(command.kind);
  std::string what(row.noticeWords);
  switch (row.noticeValue) {
    case NoticeValue::none: break;
    case NoticeValue::tempo: what += ": " + formatFixed(bpm, 2) + " BPM"; break;
    case NoticeValue::range: what += ": " + (command.rangeAuto ? std::string("auto") : rangeText(bpm)); break;
  }
  return what + " (" + commandSourceText(command) + ")";
}

std::string tapCountedMessage(const Command& command, std::size_t taps) {
  return "Tap " + std::to_string(taps) + " (" + commandSourceText(command) + ")";
}

std::string droppedCommandsMessage(std::size_t count) {
  return "Dropped " + std::to_string(count) + (count == 1 ? " command" : " commands") +
         " (more at once than the run takes)";
}

// Starts with the same table words as the notice for a command that was taken.
std::string refusedOctaveMessage(const Command& command, double bpm) {
  return std::string(commandRow(command.kind).noticeWords) + " refused: " + formatFixed(bpm, 2) +
         " BPM is outside 20\u2013500 (" + commandSourceText(command) + ")";
}

std::string ignoredCommandMessage(const Command& command, double bpm) {
  const std::string value =
      std::isfinite(bpm) && std::abs(bpm) < 1e6 ? formatFixed(bpm, 2) + " BPM" : "an unusable value";
  return "Ignored a tempo of " + value + " set by hand, outside 20\u2013500 (" + commandSourceText(command) + ")";
}

}  // namespace ostinel
