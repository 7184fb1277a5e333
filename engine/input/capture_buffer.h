#pragma once
// Samples of channel 0 and their peak between two ticks, under the engine's one lock.
//
// Threads: `append` runs on the capture's thread, `take` on the "tempo" thread.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace ostinel {

/// The hand-over from the capture to the tick: the lock is held for one append or one swap.
class CaptureBuffer {
 public:
  /// Capture thread: appends a block and raises the peak to its largest magnitude.
  void append(std::span<const float> block) {
    float m = 0;
    for (float x : block) m = std::max(m, std::fabs(x));
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), block.begin(), block.end());
    peak_ = std::max(peak_, m);
  }
  /// Tick thread: swaps the samples since the last take into `out` (its old content is dropped)
  /// and returns their peak, leaving the buffer empty.
  float take(std::vector<float>& out) {
    out.clear();
    std::lock_guard lock(mutex_);
    out.swap(samples_);
    return std::exchange(peak_, 0.0f);
  }

 private:
  std::mutex mutex_;
  std::vector<float> samples_;
  float peak_ = 0;
};

}  // namespace ostinel
