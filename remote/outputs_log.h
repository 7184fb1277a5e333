#pragma once
// What a show tells on standard error about its outputs: each change of an output's status (and a
// first one that is not "ok") as one "/ostinel/status NAME: TEXT" line, and beside it, as ever, a
// failure, silence and its end, and a session's peers.
//
// Threads: main thread only.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/outputs/output_status.h"

namespace ostinel {

/// The line that tells an output's status: "/ostinel/status MIDI: waiting for a JACK server". Pure.
std::string outputStatusLine(const OutputStatus& status);

/// Remembers what was last told of each output, by name.
class OutputsLog {
 public:
  /// The lines to tell for `outputs` as published now, in order; none when nothing changed.
  std::vector<std::string> update(const std::vector<OutputStatus>& outputs);

 private:
  struct Told {
    std::optional<OutputState> state;
    std::string text;
    std::optional<std::size_t> peers;
  };
  std::map<std::string, Told> told_;
};

}  // namespace ostinel
