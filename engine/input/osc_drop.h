#pragma once
// Why OSC in drops a packet or message, and the counts by kind as the log tells them. Pure, any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ostinel {

/// Why a packet or message was dropped; each kind is counted apart.
enum class OscDrop {
  malformed,       ///< not OSC (liblo can't decode it, or a broken bundle)
  unknown,         ///< an address that is no command
  wrongArguments,  ///< a command with arguments of the wrong type or count, or a tempo out of range
  notAllowed,      ///< a sender outside the "osc-in-from" list
  queueFull,       ///< a command in a flood: faster than `maxOscCommandsPerSec`, or the hand-over full
};
/// How many kinds `OscDrop` has.
inline constexpr std::size_t oscDropKinds = 5;
/// Drop counts by kind, indexed by `OscDrop`.
using OscDropCounts = std::array<std::uint64_t, oscDropKinds>;

/// A kind's words for the log ("unknown address").
const char* oscDropText(OscDrop kind);
/// "3 malformed, 1 unknown address" for the non-zero counts, in kind order; "" when all are 0.
std::string oscDropsText(const OscDropCounts& counts);

}  // namespace ostinel
