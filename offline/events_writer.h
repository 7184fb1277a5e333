#pragma once
// The breakdowns, drops and phrases of an offline run written to a text file as they are found.
//
// Threads: single-threaded, like the run it watches.

#include <optional>
#include <span>
#include <string>

#include "offline/line_file.h"
#include "offline/run_observer.h"

namespace ostinel {

/// Writes one "SECONDS NAME BAR" line per event (seconds from the start of the file, 3 decimals,
/// C locale; "breakdown", "drop" or "phrase"; the bar there) to the file at `path`, streamed as the
/// run finds them. Opens the file when the run starts: a run that never starts leaves no file.
class EventsWriter final : public RunObserver {
 public:
  /// Decimals of an event's time, seconds.
  static constexpr int timeDecimals = 3;

  /// `path` is used unchanged; nothing happens to it before the run starts.
  explicit EventsWriter(std::string path);

  void started(double rateHz, const Follower& follower) override;
  void estimated(double /*nowSec*/, double /*foldedBpm*/, double /*conf*/) override {}
  void placed(std::span<const PlacedBeat> /*beats*/) override {}
  void stepped(double /*nowSec*/, const Follower& /*follower*/) override {}
  void turned(std::span<const SectionEvent> events) override;

  /// Closes the file after the run: none when every event reached it (or the run never started),
  /// otherwise one line saying why not ("can't write the events PATH: REASON").
  std::optional<std::string> finish();

 private:
  LineFile file_;
};

}  // namespace ostinel
