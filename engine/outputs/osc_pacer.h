#pragma once
// When the followed tempo and state go out over OSC: changes as Arena's writes, plus a steady repeat.

#include <optional>

#include "tracking/follower.h"

namespace ostinel {

/// What one offer sends; plain value.
struct OscSends {
  std::optional<double> bpm;  ///< BPM, rounded to 0.01
  std::optional<FollowState> state;
  bool noSignal = false;            ///< with `state`: the state goes out as "NO SIGNAL"
  std::optional<double> levelDbfs;  ///< the input's level, dBFS, rounded to 0.1
};

/// The send rules for one receiver. One thread at a time; times in seconds on one clock.
class OscPacer {
 public:
  /// A message not sent for this long goes out again, so that a late or lossy receiver catches up, s.
  static constexpr double repeatSec = 1.0;

  /// The follower's tempo `bpm` and `state` offered at `nowSec`: the tempo on Arena's write rule
  /// (0.02 BPM or more, at most every 0.1 s) or when a second has passed since its last send; the
  /// state at once when it changes or when a second has passed since its last send.
  OscSends offer(double nowSec, double bpm, FollowState state);
  /// The same with the input's state: while `noSignal`, the state goes out as "NO SIGNAL" (a
  /// change either way at once); the level `levelDbfs` when it moved by `levelStepDb` or more,
  /// at most every 0.1 s, or when a second has passed since its last send.
  OscSends offer(double nowSec, double bpm, FollowState state, bool noSignal, double levelDbfs);

  /// The smallest move of the level that goes out before the repeat, dB.
  static constexpr double levelStepDb = 0.5;
  /// The level goes out at most this often, s.
  static constexpr double levelEverySec = 0.1;

 private:
  std::optional<double> sentBpm_;
  std::optional<double> bpmSec_;
  std::optional<FollowState> sentState_;
  bool sentNoSignal_ = false;
  double stateSec_ = 0;
  std::optional<double> sentLevel_;
  double levelSec_ = 0;
};

}  // namespace ostinel
