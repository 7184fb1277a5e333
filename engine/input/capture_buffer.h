#pragma once
// Samples of channel 0 and their peak between two ticks, under the engine's one lock.
//
// Threads: `append` runs on the capture's thread, `take` on the "tempo" thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace ostinel {

/// When one block's first sample reached the input.
struct CaptureStamp {
  std::size_t index = 0;  ///< the sample's index in the samples taken
  double heardSec = 0;    ///< when it reached the input, seconds on the engine's clock
  double latencySec = 0;  ///< how long before its delivery that was, as the sound server said
};

/// What one take holds besides the samples.
struct CaptureTake {
  float peak = 0;                     ///< largest magnitude (1.0 = full scale)
  std::optional<CaptureStamp> stamp;  ///< the newest stamped block's, if any block was stamped
};

/// The hand-over from the capture to the tick: the lock is held for one append or one swap.
class CaptureBuffer {
 public:
  /// Capture thread: appends a block and raises the peak to its largest magnitude.
  void append(std::span<const float> block) { add(block, std::nullopt); }
  /// Capture thread: the same for a block whose first sample reached the input at `heardSec`
  /// (seconds on the engine's clock), `latencySec` before it was delivered.
  void append(std::span<const float> block, double heardSec, double latencySec) {
    add(block, CaptureStamp{0, heardSec, latencySec});
  }

  /// Tick thread: swaps the samples since the last take into `out` (its old content is dropped)
  /// and returns their peak and stamp, leaving the buffer empty.
  CaptureTake take(std::vector<float>& out) {
    out.clear();
    std::lock_guard lock(mutex_);
    out.swap(samples_);
    return CaptureTake{std::exchange(peak_, 0.0f), std::exchange(stamp_, std::nullopt)};
  }

 private:
  void add(std::span<const float> block, std::optional<CaptureStamp> stamp) {
    float m = 0;
    for (float x : block) m = std::max(m, std::fabs(x));
    std::lock_guard lock(mutex_);
    if (stamp && !block.empty()) {
      stamp_ = stamp;
      stamp_->index = samples_.size();
    }
    samples_.insert(samples_.end(), block.begin(), block.end());
    peak_ = std::max(peak_, m);
  }

  std::mutex mutex_;
  std::vector<float> samples_;
  float peak_ = 0;
  std::optional<CaptureStamp> stamp_;
};

}  // namespace ostinel
