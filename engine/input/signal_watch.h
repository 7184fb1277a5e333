#pragma once
// The input's level and whether a signal arrives at all: a pulled cable or a muted channel is
// told apart from a quiet part of the music.
//
// Threads: one thread (the run's "tempo" thread); pure state, no clock of its own.

#include <array>
#include <cstddef>

namespace ostinel {

/// Level over the last second and "no signal" after `noSignalSec` below the silence threshold
/// (see input_channel.h), on the seconds it is given (the time each take covers).
class SignalWatch {
 public:
  /// Input below the threshold this long is no signal, s.
  static constexpr double noSignalSec = 5.0;
  /// The level is the peak over this much input, s.
  static constexpr double levelWindowSec = 1.0;

  /// What a take changed.
  enum class Change {
    none,
    lost,  ///< no signal from now on
    back,  ///< a signal again after no signal
  };

  /// Takes `seconds` of input whose largest magnitude was `peak` (1.0 = full scale); a stretch
  /// in which nothing arrived counts with a peak of 0.
  Change take(double seconds, float peak);
  /// The peak over the last second of input, dBFS (the floor for silence).
  double levelDbfs() const;
  /// Whether no signal arrives now.
  bool noSignal() const { return noSignal_; }

 private:
  static constexpr std::size_t slices = 10;  // the level's window in tenths
  std::array<float, slices> slicePeaks_{};   // the finished tenths, a ring
  std::size_t next_ = 0;                     // the ring's oldest
  float currentPeak_ = 0;                    // the tenth being filled
  double currentSec_ = 0;
  double quietSec_ = 0;  // input below the threshold since the last signal
  bool noSignal_ = false;
};

}  // namespace ostinel
