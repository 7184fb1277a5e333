#pragma once
// The beats of an offline run written to a text file as they are placed.

#include <optional>
#include <span>
#include <string>

#include "offline/line_file.h"
#include "offline/run_observer.h"

namespace ostinel {

/// Writes one "SECONDS PLACE" line per beat (seconds from the start of the file, 3 decimals,
/// C locale; place in the bar 1-4) to the file at `path`, streamed as the run places them, so
/// memory stays flat however long the file. Opens the file when the run starts: a run that never
/// starts (unreadable audio) leaves no file. Single-threaded, like the run it watches.
class BeatsWriter final : public RunObserver {
 public:
  /// Decimals of a beat's time, seconds.
  static constexpr int timeDecimals = 3;

  /// `path` is used unchanged; nothing happens to it before the run starts.
  explicit BeatsWriter(std::string path);

  void started(double rateHz, const Follower& follower) override;
  void estimated(double nowSec, double foldedBpm, double conf) override;
  void placed(std::span<const PlacedBeat> beats) override;
  void stepped(double nowSec, const Follower& follower) override;

  /// Closes the file after the run: none when every beat reached it (or the run never started),
  /// otherwise one line saying why not ("can't write the beats PATH: REASON").
  std::optional<std::string> finish();

 private:
  LineFile file_;
  std::string line_;  // reused for every beat
};

}  // namespace ostinel
