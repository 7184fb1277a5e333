#pragma once
// Onset-strength detector: log-compressed, half-wave-rectified spectral flux.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace ostinel {

/// Half-open range of spectrum bins [begin, end).
struct BinRange {
  int begin = 0;
  int end = 0;
  bool operator==(const BinRange&) const = default;
};

/// Turns mono float samples (any block size) into one onset value per `hop` samples.
/// Not safe for concurrent use; one instance serves one run.
class Onsets {
 public:
  /// Builds a detector for `rateHz` (finite, > 0). Returns null when the FFT plan cannot be made.
  static std::unique_ptr<Onsets> create(double rateHz);
  ~Onsets();
  Onsets(const Onsets&) = delete;
  Onsets& operator=(const Onsets&) = delete;

  /// Feeds samples; returns the onset values of every frame they completed, oldest first.
  std::vector<float> push(std::span<const float> samples);

  /// Frame length in samples (always 2048).
  int n() const { return n_; }
  /// Samples between frames: 256, or 512 above 60 kHz.
  int hop() const { return hop_; }
  /// Input sample rate in Hz, as given.
  double rate() const { return rate_; }
  /// Envelope values per second (rate / hop).
  double fps() const { return rate_ / static_cast<double>(hop_); }
  /// Bass band bins (weight 2).
  BinRange lowBins() const { return low_; }
  /// Main band bins (weight 0.5), clamped to end at bin 1023 at 10 kHz and below.
  BinRange midBins() const { return mid_; }
  /// Samples waiting for the next frame (fewer than `hop` between calls).
  std::size_t pendingCount() const { return pending_.size(); }

 private:
  struct Fft;
  explicit Onsets(double rateHz, std::unique_ptr<Fft> fft);

  int n_ = 2048;
  int hop_ = 256;
  double rate_ = 0;
  std::vector<float> buf_;
  std::vector<float> prev_;  // empty until the first frame
  bool havePrev_ = false;
  std::vector<float> pending_;
  std::vector<float> win_;
  std::unique_ptr<Fft> fft_;
  BinRange low_;
  BinRange mid_;
};

}  // namespace ostinel
