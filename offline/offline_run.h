#pragma once
// The offline run: the tracking step over an audio file, with a log line every 3 s of audio.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/chroma.h"
#include "common/input_channel.h"
#include "offline/log_line.h"
#include "offline/run_observer.h"
#include "tracking/follower.h"

namespace ostinel {

class Tracker;

/// Samples per tracking step of the offline run.
inline constexpr std::size_t offlineBlockSamples = 2048;

/// Runs the tracking step on consecutive 2048-sample blocks of the first channel, given as their
/// onset values (2048 / hop per block), with the time at each block's end (samples consumed /
/// rate, seconds), and writes a log line to `out` at the first block ending 3 s or more after
/// the previous line.
class OfflineRun {
 public:
  /// `tracker` must be built for `rateHz`; the observers (any number) must outlive the run.
  OfflineRun(std::unique_ptr<Tracker> tracker, double rateHz, std::ostream& out,
             std::span<RunObserver* const> observers = {});
  ~OfflineRun();
  OfflineRun(const OfflineRun&) = delete;
  OfflineRun& operator=(const OfflineRun&) = delete;

  /// Takes the next onset values of the stream (any count) and their kick-band rises (as many,
  /// or none: then the values stand in for them); the values of a final part shorter than a
  /// block are never used. `chroma`: the values' pitch-class profiles, `bass`: their bass-band
  /// rises (each as many, or none).
  void feed(std::span<const float> values, std::span<const float> low = {}, std::span<const ChromaVector> chroma = {},
            std::span<const float> bass = {});
  /// Blocks analysed so far.
  std::int64_t blocks() const { return blocks_; }
  /// Time at the end of the last analysed block, seconds.
  double now() const;
  /// The tracking context (its follower holds the tempo, BPM, state and note).
  const Tracker& tracker() const { return *tracker_; }

 private:
  void runBlock();
  void tell(RunObserver& observer, double t, std::span<const PlacedBeat> beats,
            std::span<const SectionEvent> events) const;

  std::unique_ptr<Tracker> tracker_;
  double rate_;
  std::ostream& out_;
  std::vector<RunObserver*> observers_;
  std::size_t valuesPerBlock_;
  std::vector<float> block_;
  std::vector<float> blockLow_;
  std::vector<ChromaVector> blockChroma_;
  std::vector<float> blockBass_;
  std::int64_t blocks_ = 0;  // 64-bit: files may hold more than 2^32 frames
  double lastLog_ = 0;
};

/// How an offline run is set, as a live run's settings would set it.
struct OfflineTuning {
  InputChannel channel;                   ///< the file's channel analysed (or the mix)
  double loBpm = Follower::defaultLoBpm;  ///< the octave's lower end, BPM
  double jumpBpm = 0;                     ///< jump to a new tempo this far away, BPM; 0 = always glide
  bool autoRange = false;                 ///< the range found from the music (loBpm only to begin with)
  bool barAuto = true;                    ///< the bar's 1 found from the music (else the first beat)
};

/// Runs the test over the audio file at `path` from `startBpm`, writing the log to `out` and
/// short reasons for failures to `err`. Returns the exit status: 0 when the file was analysed
/// (up to any damage part-way), 1 when it can't be read ("can't read " + path on `out`), the
/// detector cannot be set up or the log cannot be written, 2 when the file lacks the channel
/// asked for. The `observers` watch the run; `tuning` sets the channel and the follower. A chosen
/// channel that is silent while another has signal is told once on `err`.
int runOffline(const std::string& path, double startBpm, std::ostream& out, std::ostream& err,
               std::span<RunObserver* const> observers = {}, const OfflineTuning& tuning = {});

}  // namespace ostinel
