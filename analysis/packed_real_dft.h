#pragma once
// Forward real DFT through an FFTW single-precision plan, read in the packed convention.

#include <memory>
#include <span>

namespace ostinel {

/// Forward real DFT of a fixed number of float samples, planned once (FFTW_ESTIMATE).
/// Packed values (twice the transform X): R[k] = 2·Re X[k], I[k] = 2·Im X[k] for
/// k = 1 … size/2 − 1; R[0] = 2·X[0] (DC) and I[0] = 2·X[size/2] (Nyquist).
class PackedRealDft {
 public:
  /// Plans a transform of `size` samples (even, ≥ 2). Null when FFTW cannot make the plan.
  static std::unique_ptr<PackedRealDft> create(int size);
  ~PackedRealDft();
  PackedRealDft(const PackedRealDft&) = delete;
  PackedRealDft& operator=(const PackedRealDft&) = delete;

  /// Number of samples transformed.
  int size() const { return size_; }
  /// The input frame (`size` samples); fill it, then call execute().
  std::span<float> input() { return {in_, static_cast<std::size_t>(size_)}; }
  /// Transforms the current input.
  void execute();

  /// Packed real value R[k], k in [0, size/2).
  float re(int k) const { return 2.0f * out_[2 * k]; }
  /// Packed imaginary value I[k], k in [0, size/2); I[0] is twice the Nyquist term.
  float im(int k) const { return k == 0 ? 2.0f * out_[size_] : 2.0f * out_[2 * k + 1]; }
  /// Writes the magnitude of bins [begin, end) to out[begin, end): sqrt(R² + I²) in float,
  /// and |R[0]| for the DC bin (the Nyquist term is left out).
  void magnitudes(int begin, int end, std::span<float> out) const;

 private:
  PackedRealDft(int size, float* in, float* out, void* plan);

  int size_;
  float* in_;   // size_ samples
  float* out_;  // size_/2 + 1 interleaved complex values
  void* plan_;  // fftwf_plan
};

}  // namespace ostinel
