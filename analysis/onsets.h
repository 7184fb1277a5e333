#pragma once
// Onset-strength detector: log-compressed, half-wave-rectified spectral flux.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "analysis/bin_range.h"
#include "analysis/chroma.h"

namespace ostinel {

class PackedRealDft;

/// Turns mono float samples (any block size) into one onset value per `hop` samples.
/// Not safe for concurrent use; one instance serves one run.
class Onsets {
 public:
  /// Builds a detector for `rateHz` (finite, > 0). Returns null when the FFT plan cannot be made
  /// (or the rate is not finite and above 0).
  static std::unique_ptr<Onsets> create(double rateHz);
  ~Onsets();
  Onsets(const Onsets&) = delete;
  Onsets& operator=(const Onsets&) = delete;

  /// Feeds samples; returns the onset values of every frame they completed, oldest first.
  std::vector<float> push(std::span<const float> samples);
  /// The kick band's own rise (35-500 Hz, unweighted) in each frame of the last `push`, oldest
  /// first: the kick's evidence of where the beat is, apart from the hats and claps above it.
  std::span<const float> lowValues() const { return lowOut_; }
  /// The bass band's rise (35-160 Hz, compressed as the envelope, unweighted) in each frame of the
  /// last `push`, oldest first: the envelope is twice it plus half the main band's.
  std::span<const float> bassValues() const { return bassOut_; }
  /// The harmony of each frame of the last `push` (Chroma::fold of its magnitudes), oldest
  /// first: as many as the onset values.
  std::span<const ChromaVector> chromaValues() const { return chromaOut_; }
  /// Continues a stream from a frame boundary: afterwards the detector is in the state it would
  /// have after analysing a stream whose last samples are `history` (at most n, zeros before
  /// them), with nothing pending. An empty `history` gives a fresh detector. Lets separate
  /// detectors analyse consecutive parts of one stream with the values of a single detector.
  void resume(std::span<const float> history);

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
  Onsets(double rateHz, std::unique_ptr<PackedRealDft> dft);
  float frame(const float* hopSamples);
  void spectrum();  // windows the ring, transforms it and compresses the band bins into cur_

  int n_ = 2048;
  int hop_ = 256;
  double rate_ = 0;
  std::vector<float> ring_;  // the last n_ samples; the oldest at ringStart_
  std::size_t ringStart_ = 0;
  std::vector<float> prev_;  // compressed spectrum of the previous frame (band bins only)
  std::vector<float> cur_;   // compressed spectrum of this frame (band bins only)
  std::vector<float> mag_;   // scratch: magnitudes of the band bins
  bool havePrev_ = false;
  std::vector<float> pending_;
  std::vector<float> lowOut_;            // kick-band rises of the last push
  std::vector<float> bassOut_;           // bass-band rises of the last push
  std::vector<ChromaVector> chromaOut_;  // pitch-class profiles of the last push
  ChromaVector chromaCur_{};             // of this frame
  std::vector<float> win_;
  std::unique_ptr<PackedRealDft> dft_;
  BinRange low_;
  BinRange mid_;
  int kickEnd_ = 0;              // the kick band runs from low_.begin to here
  std::vector<float> kickPrev_;  // its compressed spectrum, previous frame (from low_.begin)
  std::vector<float> kickCur_;   // and this frame
  std::vector<float> kickMag_;   // scratch
  Chroma chroma_;
};

}  // namespace ostinel
