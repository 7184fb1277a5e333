#pragma once
// The live engine's texts for the window: notes and start failures (thread-agnostic, pure).

#include <cstddef>
#include <optional>
#include <string>

#include "common/command.h"
#include "engine/outputs/output_status.h"
#include "tracking/section_events.h"

namespace ostinel {

/// `host` for a message: at most 60 characters, the last an ellipsis when it was longer.
std::string shortHost(const std::string& host);
/// Note while a start waits for Arena at `host`.
std::string connectingNote(const std::string& host);
/// Note while a start with Link and no Arena host opens the input.
std::string joiningLinkNote();
/// Note once a start has succeeded.
std::string listeningNote();
/// Note once a start has succeeded with Link while Arena at `host` gave no tempo.
std::string arenaMissedNote(const std::string& host);
/// Note after stop, with the published tempo in BPM ("%.2f", independent of the locale); names the
/// output left holding it (Arena, else the Link peers), or none when the run had neither.
std::string stoppedNote(double bpm, std::optional<OutputKind> holder);
/// Start failure: no tempo from Arena at `host` (never empty: that is no Arena).
std::string unreachableMessage(const std::string& host);
/// Start failure: `host` is no host name or address with an optional port.
std::string invalidHostMessage(const std::string& host);
/// A start with nothing to send the tempo to.
std::string noOutputsMessage();
/// Start failure: `count` OSC targets, more than `limit`.
std::string tooManyOscTargetsMessage(std::size_t count, std::size_t limit);
/// Start failure: Arena's tempo `bpm` lies outside 20-500 BPM.
std::string outOfRangeMessage(double bpm);
/// Start failure: the input reports no usable rate or channels.
std::string noAudioMessage();
/// Start failure (or a failure of the running capture) with the sound server's `detail`.
std::string captureFailedMessage(const std::string& detail);

/// Start failure: the start itself broke (`what`: out of memory, no more threads, ...).
std::string startBrokeMessage(const std::string& what);
/// The run's tick broke (`what`) and listening has stopped.
std::string tickBrokeMessage(const std::string& what);

/// A tempo set by hand at output `name` that no output can carry (outside 20-500 BPM), ignored.
std::string ignoredHandChangeMessage(const std::string& name, double bpm);

/// A turn of the music's sections: "Breakdown at bar 9", "Drop at bar 17", "Phrase at bar 25".
std::string sectionMessage(const SectionEvent& event);

/// Where `command` came from, as the log shows it: "window", "OSC 192.168.1.20:53000", "web page".
std::string commandSourceText(const Command& command);
/// A command taken, `bpm` the tempo it left (BPM; a fixed range's lower end; unused for resync,
/// start, stop and an auto range), with its source: "Half time: 87.00 BPM (window)",
/// "Range: 96\u2013192 BPM (OSC 10.0.0.2:53000)".
std::string commandTakenMessage(const Command& command, double bpm);
/// A tap taken that sets no tempo yet: "Tap 2 (window)".
std::string tapCountedMessage(const Command& command, std::size_t taps);
/// Half or double time refused: it would take the tempo to `bpm`, outside 20-500 BPM.
std::string refusedOctaveMessage(const Command& command, double bpm);
/// "Dropped 3 commands (more at once than the run takes)": a flood cut at the run's queue. Pure.
std::string droppedCommandsMessage(std::size_t count);
/// A tempo set by hand (or tapped) outside 20-500 BPM, ignored.
std::string ignoredCommandMessage(const Command& command, double bpm);

/// An OSC target that is not "HOST:PORT", as given; reported once per start and never sent to.
std::string oscSkippedMessage(const std::string& target);
/// The beat grid became confident at a beat period of `periodSec`: "Beat found at 124.0 BPM".
std::string beatFoundMessage(double periodSec);
/// The beat grid is no longer confident: "Beat lost".
std::string beatLostMessage();

}  // namespace ostinel
