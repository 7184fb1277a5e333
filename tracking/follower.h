#pragma once
// The follower: holds, confirms and glides the tempo sent to Arena.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostinel {

/// The follower's state; its raw value is also the text shown and printed.
enum class FollowState { hold, candidate, glide, locked };

/// "HOLD", "LISTENING", "GLIDING" or "LOCKED".
std::string_view rawValue(FollowState state);
/// The state whose raw value is exactly `raw`, or none.
std::optional<FollowState> followStateFromRaw(std::string_view raw);

/// One accepted estimate: time in seconds since the run began, octave-corrected BPM.
struct HistoryEntry {
  double timeSec = 0;
  double bpm = 0;
  bool operator==(const HistoryEntry&) const = default;
};

/// Rounds to 0.01 with halves away from zero (120.125 -> 120.13).
double roundToHundredths(double x);

/// Turns once-a-second estimates into the tempo that is sent. Not thread-safe.
class Follower {
 public:
  /// `startBpm` becomes current and target; glide in BPM/s, confirm in s.
  Follower(double startBpm, double loBpm, double glideBpmPerSec, double confirmSec);

  /// Takes one estimate made at `nowSec` (bpm absent for a flat envelope).
  void observe(double nowSec, std::optional<double> bpm, double conf, double pulse);
  /// Moves `current` towards `target` by at most glide·dtSec; returns the new current (BPM).
  double step(double dtSec);

  double current;        ///< output tempo, BPM
  double target;         ///< accepted tempo, BPM
  const double lo;       ///< slowest tempo the estimator considers, BPM
  double glide;          ///< BPM per second
  double confirm;        ///< seconds
  std::vector<HistoryEntry> history;
  double pulseRef = 1e-6;
  FollowState state = FollowState::hold;
  std::string note = "waiting for a beat";

  static constexpr double confMin = 2.2;   ///< smallest confidence that counts as a beat
  static constexpr double pulseMin = 0.35; ///< smallest pulse / pulseRef that counts as a beat
  static constexpr double update = 1.0;    ///< seconds between estimates

  static constexpr double defaultLoBpm = 96;     ///< `lo` of the program's runs, BPM
  static constexpr double defaultGlide = 0.5;    ///< glide before the user sets one, BPM/s
  static constexpr double defaultConfirm = 8.0;  ///< confirm before the user sets one, s
};

}  // namespace ostinel
