#pragma once
// A range of spectrum bins.
//
// Threads: value type; any thread.

namespace ostinel {

/// Half-open range of spectrum bins [begin, end).
struct BinRange {
  int begin = 0;
  int end = 0;
  bool operator==(const BinRange&) const = default;
};

}  // namespace ostinel
