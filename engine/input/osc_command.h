#pragma once
// From OSC bytes to commands: liblo decodes each message, the address and arguments say which
// command it is, and anything else is a drop of a known kind. Pure, any thread.
//
//   /ostinel/resync /ostinel/half /ostinel/double /ostinel/tap /ostinel/start /ostinel/stop
//       no argument, or one number or boolean: a control surface's button sends 1 on press and
//       0 on release, and the release is taken as nothing
//   /ostinel/bpm    one number (f, i or d), 20-500
// Bundles are opened (nested ones too) and their messages taken at once; time tags are not honoured.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <lo/lo_lowlevel.h>

#include "common/command.h"

namespace ostinel {

/// Why a packet or message was dropped; each kind is counted apart.
enum class OscDrop {
  malformed,       ///< not OSC (liblo can't decode it, or a broken bundle)
  unknown,         ///< an address that is no command
  wrongArguments,  ///< a command with arguments of the wrong type or count, or a tempo out of range
  notAllowed,      ///< a sender outside the "osc-in-from" list
  queueFull,       ///< a command that found the hand-over full
};
/// How many kinds `OscDrop` has.
inline constexpr std::size_t oscDropKinds = 5;
/// Drop counts by kind, indexed by `OscDrop`.
using OscDropCounts = std::array<std::uint64_t, oscDropKinds>;

/// A kind's words for the log ("unknown address").
const char* oscDropText(OscDrop kind);
/// "3 malformed, 1 unknown address" for the non-zero counts, in kind order; "" when all are 0.
std::string oscDropsText(const OscDropCounts& counts);

/// What one message comes to; neither a command nor a drop is a button's release.
struct OscVerdict {
  std::optional<Command> command;  ///< `source` and `from` left for the caller
  std::optional<OscDrop> drop;
  bool operator==(const OscVerdict&) const = default;
};

/// The command that the message at `path` with liblo's `types` and `argv` asks for. `argv` holds
/// `types.size()` arguments as liblo decoded them (packed, so read byte-wise).
OscVerdict parseOscCommand(std::string_view path, std::string_view types, lo_arg* const* argv);

/// Messages a packet may hold before the rest counts as malformed (a bundle of 64 KB of taps).
inline constexpr std::size_t maxOscMessagesPerPacket = 256;

/// Each message of the UDP payload `data` (a message or a bundle), in order; one malformed verdict
/// for bytes that are not OSC.
std::vector<OscVerdict> decodeOscPacket(const std::uint8_t* data, std::size_t size);

}  // namespace ostinel
