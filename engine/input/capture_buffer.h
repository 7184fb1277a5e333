#pragma once
// Samples of the chosen channel, their peak and every channel's between two ticks, under the
// engine's one lock.
//
// Threads: `append` runs on the capture's thread, `take` on the "tempo" thread.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/input_channel.h"
#include "common/time_base.h"

namespace ostinel {

/// When one block's first sample reached the input.
struct CaptureStamp {
  std::size_t index = 0;  ///< the sample's index in the samples taken
  HeardSec heard;         ///< when it reached the input
  double latencySec = 0;  ///< how long before its delivery that was, as the sound server said
};

/// What one take holds besides the samples.
struct CaptureTake {
  float peak = 0;                                           ///< largest magnitude (1.0 = full scale)
  std::optional<CaptureStamp> stamp;                        ///< the newest stamped block's, if any block was stamped
  std::array<float, maxInputChannelNumber> channelPeaks{};  ///< each source channel's largest magnitude
  std::size_t channels = 0;                                 ///< how many of `channelPeaks` were measured
};

/// The hand-over from the capture to the tick: the lock is held for one append or one swap.
class CaptureBuffer {
 public:
  /// Capture thread: appends a block and raises the peak to its largest magnitude; with
  /// `channelPeaks`, raises each source channel's peak too.
  void append(std::span<const float> block, std::span<const float> channelPeaks = {}) {
    add(block, channelPeaks, std::nullopt);
  }
  /// Capture thread: the same for a block whose first sample reached the input at `heard`,
  /// `latencySec` before it was delivered.
  void append(std::span<const float> block, std::span<const float> channelPeaks, HeardSec heard, double latencySec) {
    add(block, channelPeaks, CaptureStamp{0, heard, latencySec});
  }

  /// Tick thread: swaps the samples since the last take into `out` (its old content is dropped)
  /// and returns their peak and stamp, leaving the buffer empty.
  CaptureTake take(std::vector<float>& out) {
    out.clear();
    std::lock_guard lock(mutex_);
    out.swap(samples_);
    CaptureTake t{std::exchange(peak_, 0.0f), std::exchange(stamp_, std::nullopt), channelPeaks_,
                  std::exchange(channels_, 0)};
    channelPeaks_.fill(0.0f);
    return t;
  }

 private:
  void add(std::span<const float> block, std::span<const float> channelPeaks, std::optional<CaptureStamp> stamp) {
    float m = 0;
    for (float x : block) m = std::max(m, std::fabs(x));
    const std::size_t measured = std::min(channelPeaks.size(), channelPeaks_.size());
    std::lock_guard lock(mutex_);
    for (std::size_t c = 0; c < measured; ++c) channelPeaks_[c] = std::max(channelPeaks_[c], channelPeaks[c]);
    channels_ = std::max(channels_, measured);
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
  std::array<float, maxInputChannelNumber> channelPeaks_{};
  std::size_t channels_ = 0;
};

}  // namespace ostinel
