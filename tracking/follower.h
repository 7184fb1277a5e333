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

/// `bpm` halved, then doubled, where that lands within 1.5 BPM of `heldBpm` and nearer to it.
double octaveCorrected(double bpm, double heldBpm);

/// Turns once-a-second estimates into the tempo that is sent. Not thread-safe.
class Follower {
 public:
  /// `startBpm` becomes current and target; the rest become `loBpm`, `glideBpmPerSec` and `confirmSec`.
  Follower(double startBpm, double lowestBpm, double glideRateBpmPerSec, double confirmTimeSec);

  /// Takes one estimate made at `nowSec` (bpm absent for a flat envelope).
  void observe(double nowSec, std::optional<double> bpm, double conf, double pulse);
  /// While a different tempo is being confirmed (LISTENING) and the estimates so far agree: their
  /// median, BPM (the music's tempo before it is accepted); none otherwise.
  std::optional<double> candidateBpm() const;
  /// Moves `current` towards `target` by at most glideBpmPerSec·dtSec; returns the new current (BPM).
  /// While a jump waits, the glide goes on until `jump`.
  double step(double dtSec);
  /// A tempo set by hand: `bpm` becomes current and target at once, what was being confirmed is
  /// dropped and a waiting jump with it.
  void setByHand(double bpm);
  /// Takes the waiting jump: current becomes the target at once.
  void jump();

  double current;         ///< output tempo, BPM
  double target;          ///< accepted tempo, BPM
  double loBpm;           ///< slowest tempo the estimator considers (its octave is loBpm to 2·loBpm), BPM
  double glideBpmPerSec;  ///< largest change of `current` per second while gliding
  double confirmSec;      ///< how long a new tempo must stay steady before it is accepted
  /// A newly accepted tempo further than this from `current` is jumped to instead of glided to,
  /// BPM; 0 = always glide.
  double jumpBpm = 0;
  /// A jump waits for its moment (the next 1 of the beat grid; see Tracker).
  bool jumpPending = false;
  std::vector<HistoryEntry> history;
  double pulseRef = 1e-6;
  FollowState state = FollowState::hold;
  std::string note = waitingNote;

  static constexpr double confMin = 2.2;    ///< smallest confidence that counts as a beat
  static constexpr double pulseMin = 0.35;  ///< smallest pulse / pulseRef that counts as a beat
  static constexpr double updateSec = 1.0;  ///< seconds between estimates
  /// Note before the first estimate.
  static constexpr const char* waitingNote = "waiting for a beat";

  static constexpr double defaultLoBpm = 96;            ///< `loBpm` of the program's runs, BPM
  static constexpr double minRangeLoBpm = 60;           ///< lowest `loBpm` a user may choose, BPM
  static constexpr double maxRangeLoBpm = 150;          ///< highest `loBpm` a user may choose, BPM
  static constexpr double defaultGlideBpmPerSec = 0.5;  ///< glide before the user sets one, BPM/s
  static constexpr double defaultConfirmSec = 8.0;      ///< confirm before the user sets one, s
};

}  // namespace ostinel
