#pragma once
// What a show tells on standard error about its outputs: a failure once for each change (MIDI's
// server or a port can come back), silence and its end, and a session's peers.
//
// Threads: main thread only.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/outputs/output_health.h"

namespace ostinel {

/// Remembers what was last told of each output, by name.
class OutputsLog {
 public:
  /// The lines to tell for `outputs` as published now, in order; none when nothing changed.
  std::vector<std::string> update(const std::vector<OutputStatus>& outputs);

 private:
  struct Told {
    bool answering = true;
    std::optional<std::string> failure;
    std::optional<std::size_t> peers;
  };
  std::map<std::string, Told> told_;
};

}  // namespace ostinel
