#pragma once
// What one output is doing now, as the engine publishes it: the one record the headless log, the
// window's rows and the remote page read for every kind of output.
//
// Threads: plain values, made on the "tempo" thread and copied to the main thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostinel {

/// Which output a status belongs to, so that the window can put it on that output's row.
enum class OutputKind { arena, link, osc, midi };

/// How an output fares, whatever its kind.
enum class OutputState {
  ok,       ///< doing its job: its far end answers, takes what is sent, or is connected
  waiting,  ///< what it needs is not there yet (a server, a port, a receiver); it connects when it comes
  silent,   ///< its far end stopped answering; it keeps trying
  failed,   ///< its own work has failed: it sends nothing more
};

/// The state's key in the page's state and on the headless log: "ok", "waiting", "silent", "failed".
constexpr std::string_view stateKey(OutputState state) {
  switch (state) {
    case OutputState::ok: return "ok";
    case OutputState::waiting: return "waiting";
    case OutputState::silent: return "silent";
    case OutputState::failed: return "failed";
  }
  return "ok";
}

/// Numbers behind a status; the ones an output has no use for stay at their defaults.
struct OutputCounters {
  double silentSec = 0;              ///< while silent: seconds since the first unanswered exchange began
  std::optional<std::size_t> peers;  ///< others in the output's session (Link); none without a session
  std::size_t reached = 0;           ///< far ends reached now (OSC targets with a receiver, MIDI ports connected)
  std::size_t given = 0;             ///< far ends the output was given (OSC targets, MIDI ports)
  bool operator==(const OutputCounters&) const = default;
};

/// One output's status: its kind, display name ("Arena", "MIDI"), state, a short text saying what
/// happens ("answering", "no receiver", "waiting for a JACK server") and its counters.
struct OutputStatus {
  OutputKind kind = OutputKind::arena;
  std::string name;
  OutputState state = OutputState::ok;
  std::string text;  ///< short and steady: it changes with what happens, not with the counters
  OutputCounters counters;
  bool operator==(const OutputStatus&) const = default;
};

/// Longest silence shown in seconds, s: 99:59:59.
inline constexpr double maxSilenceShownSec = 359999;

/// The status as the window's rows and the page show it: the text, and while silent how long
/// ("no answer 12 s", "can't reach 40 s").
inline std::string shownText(const OutputStatus& status) {
  if (status.state != OutputState::silent) return status.text;
  const double silent = status.counters.silentSec;
  const double whole = silent >= 0 && silent <= maxSilenceShownSec ? silent : (silent > 0 ? maxSilenceShownSec : 0);
  return status.text + " " + std::to_string(static_cast<long>(whole)) + " s";
}

/// The peers of a session as the window and the headless log show them: "no peers", "1 peer", "3 peers".
inline std::string peersText(std::size_t peers) {
  if (peers == 0) return "no peers";
  return std::to_string(peers) + (peers == 1 ? " peer" : " peers");
}

}  // namespace ostinel
