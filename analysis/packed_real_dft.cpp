/*
 * Wraps one single-precision FFTW plan together with the two buffers it was planned on. create()
 * allocates and plans, the caller fills the input and runs execute(), and magnitudes() then reads
 * the half spectrum, doubling each value on the way out.
 */
#include "analysis/packed_real_dft.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>

namespace ostinel {
namespace {

// FFTW's planner is not thread-safe; only fftwf_execute may run concurrently.
std::mutex& plannerMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::unique_ptr<PackedRealDft> PackedRealDft::create(int size) {
  if (size < 2 || size % 2 != 0) return nullptr;
  std::lock_guard lock(plannerMutex());
  float* in = fftwf_alloc_real(static_cast<std::size_t>(size));
  fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(size / 2 + 1));
  fftwf_plan plan = nullptr;
  if (in != nullptr && out != nullptr) {
    plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
  }
  if (plan == nullptr) {
    fftwf_free(in);
    fftwf_free(out);
    return nullptr;
  }
  // Cleared so that an execute() before the input is filled transforms silence rather than
  // whatever the allocation held.
  for (int i = 0; i < size; ++i) in[i] = 0.0f;
  return std::unique_ptr<PackedRealDft>(new PackedRealDft(size, in, reinterpret_cast<float*>(out), plan));
}

PackedRealDft::PackedRealDft(int size, float* in, float* out, void* plan)
    : size_(size), in_(in), out_(out), plan_(plan) {}

PackedRealDft::~PackedRealDft() {
  std::lock_guard lock(plannerMutex());
  fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
  fftwf_free(in_);
  fftwf_free(out_);
}

void PackedRealDft::execute() { fftwf_execute(static_cast<fftwf_plan>(plan_)); }

void PackedRealDft::magnitudes(int begin, int end, std::span<float> out) const {
  if (begin >= end) return;
  // Indexed by bin number, not from begin: a call for bins 3 to 5 writes out[3] and out[4], so out
  // must hold at least end values.
  float* o = out.data();
  if (begin == 0) {
    o[0] = std::fabs(re(0));
    begin = 1;
  }
  const float* x = out_;
  for (int k = begin; k < end; ++k) {
    const float r = 2.0f * x[2 * k];
    const float i = 2.0f * x[2 * k + 1];
    o[k] = std::sqrt(r * r + i * i);
  }
}

}  // namespace ostinel
