#pragma once
// Material with known beats played into the private sound server's sink "ci", and when each beat
// was truly heard there.
//
// A beat is heard when its sample passes the null sink: the time the server's own timing model
// gives for it, which is also what the monitor's capture latency refers to. It is taken from the
// playback stream's timing: after every write of 10 ms, the stream's latency (still queued plus the
// sink's own) says when the last written frame will pass the sink; each write gives one measure of
// the offset between frame index and steady_clock. A beat's time uses the median of the measures
// within half a second of it, so an underrun (which shifts the mapping) moves only the beats after it.
//
// Accuracy: the measures stay within 0.1-0.4 ms of their neighbours' median over a run (the
// interpolation between the server's timing updates; `spreadSec()` tells a run's), and the
// kicks as the engine's capture of the monitor stamps them fall within 1.3 ms of the times given
// here (median; engine_live_test HeardBeats.*). Underruns shift the mapping; a loaded machine may
// show a few ms around them.

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tools/beat_material/beat_material.h"

namespace ostinel::test {

/// A true beat as heard: seconds on std::chrono::steady_clock, place in the bar (1-4).
struct HeardBeat {
  double heardSec = 0;
  int place = 1;
};

/// Straight 4/4 drums at `bpm` for `bars` bars, 48 kHz, after the usual lead-in.
MaterialRecipe straightLiveRecipe(double bpm, int bars);

/// Plays a rendered piece (mono, at its own rate, on every channel of sink "ci"), then silence,
/// on its own thread from construction until destruction.
class BeatPlayer {
 public:
  /// The timing measures within this distance of a frame give its mapping, s.
  static constexpr double neighbourhoodSec = 0.5;

  BeatPlayer(Material material, int channels = 2);
  ~BeatPlayer();
  BeatPlayer(const BeatPlayer&) = delete;
  BeatPlayer& operator=(const BeatPlayer&) = delete;

  /// False when the playback stream could not open.
  bool ok() const { return ok_.load(); }
  /// Any thread: the beats already written, each with when it passes the sink.
  std::vector<HeardBeat> trueBeats() const;
  /// Any thread: when the music's first sound passes the sink (steady_clock s); none before it is written.
  std::optional<double> musicStartSec() const;
  /// Any thread: how far the timing measures stray from the median of their neighbours, s: the 99th
  /// percentile of the distances (after the stream's first second, while it starts).
  double spreadSec() const;
  /// The piece played.
  const Material& material() const { return material_; }

 private:
  struct Measure {
    double frameSec;   // the frame's index over the rate, s
    double offsetSec;  // heard time minus frameSec, s
  };
  std::optional<double> offsetNear(double frameSec) const;  // lock held

  Material material_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ok_{false};
  std::atomic<bool> opened_{false};
  mutable std::mutex mutex_;
  std::vector<Measure> measures_;  // by frameSec
  std::thread thread_;
};

}  // namespace ostinel::test
