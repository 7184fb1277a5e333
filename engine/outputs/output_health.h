#pragma once
// How the far end of one output is doing, as the engine publishes it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ostinel {

/// Whether an output's far end answers; plain value, copied across threads.
struct OutputHealth {
  bool answering = true;               ///< its last exchange was answered, and none has waited a second or more
  double silentSec = 0;                ///< while not answering: seconds since the first unanswered exchange began
  std::optional<std::string> failure;  ///< the output's own work has failed (it sends nothing more): why
  bool operator==(const OutputHealth&) const = default;
};

/// Which output a status belongs to, so that the window can put it on that output's row.
enum class OutputKind { arena, link, osc, midi };

/// One output's kind and display name ("Arena", "Link") with its health and, for a session, its peers.
struct OutputStatus {
  OutputKind kind = OutputKind::arena;
  std::string name;
  OutputHealth health;
  std::optional<std::size_t> peers;      ///< other peers in the output's session; none without a session
  std::vector<std::string> connectedTo;  ///< far-end ports the output is connected to (MIDI); empty otherwise
  bool operator==(const OutputStatus&) const = default;
};

/// The peers of a session as the window and the headless log show them: "no peers", "1 peer", "3 peers".
inline std::string peersText(std::size_t peers) {
  if (peers == 0) return "no peers";
  return std::to_string(peers) + (peers == 1 ? " peer" : " peers");
}

}  // namespace ostinel
