#pragma once
// How each kind of output's far end reads as a status record: the rules and texts in one place.
//
// Threads: pure functions, any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/outputs/exchange_health.h"
#include "engine/outputs/output_status.h"

namespace ostinel {

/// Text of an Arena that answers.
inline constexpr const char* answeringText = "answering";
/// Text of a far end silent for less than its timeout.
inline constexpr const char* noAnswerText = "no answer";
/// Text of a far end silent for its timeout or longer.
inline constexpr const char* cantReachText = "can't reach";
/// Text of OSC while every target's host takes its datagrams.
inline constexpr const char* sendingText = "sending";
/// Text of OSC while the hosts of its targets answer that nothing listens there.
inline constexpr const char* noReceiverText = "no receiver";
/// Text of the MIDI clock while its first attempt to reach a server runs.
inline constexpr const char* connectingJackText = "connecting to JACK";
/// Text of the MIDI clock while no JACK server answers.
inline constexpr const char* noJackServerText = "waiting for a JACK server";
/// Text of the MIDI clock while its port reaches none.
inline constexpr const char* notConnectedText = "not connected";

/// Any output whose own work failed: "failed: why".
OutputStatus failedStatus(OutputKind kind, std::string name, const std::string& why);

/// Arena from its exchanges: answering; silent "no answer", then "can't reach" once silent for
/// `timeoutSec` (its client's timeout, s) or longer.
OutputStatus arenaStatus(std::string name, const OutputHealth& health, double timeoutSec);

/// A Link session with `peers` others.
OutputStatus linkStatus(std::string name, std::size_t peers);

/// One OSC target as its sending worker knows it.
struct OscTargetReach {
  std::string target;        ///< "HOST:PORT" as given
  bool resolved = false;     ///< its address is known
  bool refused = false;      ///< its host answered that nothing listens at the port (ICMP port unreachable)
  bool unreachable = false;  ///< no route to its host, or the host or its network answered unreachable
};

/// OSC over its targets: "sending"; waiting while targets are refused ("no receiver" when all are,
/// "no receiver at A:1, B:2" when some are), else while some can't be reached ("can't reach", "can't
/// reach A:1"), else while a name is not resolved ("no address for NAME").
OutputStatus oscStatus(std::string name, const std::vector<OscTargetReach>& targets);

/// The MIDI clock's JACK side as its worker knows it.
struct MidiReach {
  bool connecting = false;             ///< the first attempt to reach a server has not ended yet
  bool server = false;                 ///< the client runs on a server
  std::vector<std::string> missing;    ///< ports given that the server does not have
  std::vector<std::string> connected;  ///< ports given that the clock port reaches
  std::size_t given = 0;               ///< ports given
};

/// The MIDI clock: waiting "connecting to JACK", "waiting for a JACK server" or "no JACK port: a, b"; connected
/// "connected to a, b"; "not connected" when it was given no port.
OutputStatus midiStatus(std::string name, const MidiReach& reach);

}  // namespace ostinel
