#pragma once
// What the remote page sends over its WebSocket: one JSON object a message, its "command" a page
// name of the table of commands (common/command_table.h), with the arguments its row takes.
//   {"command":"resync"} {"command":"tap"} {"command":"half"} {"command":"double"}
//   {"command":"tempo","bpm":128.5}
//   {"command":"range","auto":true}  the range found from the music; false: the run's own range

#include <optional>
#include <string>
#include <string_view>

#include "common/command.h"

namespace ostinel {

/// The command in `message`, with source web and `from` as given; none for anything else (not
/// JSON, an unknown command, a tempo that is not a finite number, a range without its
/// boolean). Pure, any thread.
std::optional<Command> parsePageCommand(std::string_view message, const std::string& from);

}  // namespace ostinel
