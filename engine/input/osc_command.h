#pragma once
// From OSC bytes to commands: liblo decodes each message, the table of commands
// (common/command_table.h) says which command its address is and what arguments it takes, and
// anything else is a drop of a known kind. Pure, any thread.
//
//   a button's address (/ostinel/tap, ...): no argument, or one number or boolean: a control
//       surface's button sends 1 on press and 0 on release, and the release is taken as nothing
//   /ostinel/bpm    one number (f, i or d), 20-500
//   /ostinel/range  one string, "auto" (found from the music) or "fixed" (the run's own range), or
//       one number (f, i or d), the fixed range's lower end, 60-150
//   /ostinel/bar    one string, "auto" (the 1 found from the music) or "manual"
// Bundles are opened (nested ones too) and their messages taken at once; time tags are not honoured.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <lo/lo_lowlevel.h>

#include "common/command.h"
#include "engine/input/osc_drop.h"

namespace ostinel {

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
