#include "analysis/onsets.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/log1p.h"
#include "analysis/packed_real_dft.h"

namespace ostinel {
namespace {

constexpr int frameSamples = 2048;
constexpr int frameBins = frameSamples / 2;  // magnitudes per frame

// The bass band runs from the bin of lowBandFromHz to the one above lowBandToHz; the main band from
// there to the one above midBandToHz.
constexpr double lowBandFromHz = 35.0;
constexpr double lowBandToHz = 160.0;
constexpr double midBandToHz = 5000.0;
// The kick's thump and body: where the beat's own onsets stand out from the off-beat's hats and
// claps (above it) and from a bass line's notes alone (below 160 Hz, often on the off-beat).
constexpr double kickBandToHz = 500.0;
// Above this rate the hop doubles, so the envelope keeps about the same frames per second.
constexpr double hopDoublesAboveHz = 60000.0;
constexpr int baseHopSamples = 256;
// Magnitudes are scaled by this before log1p; the rises are weighted per band when summed.
constexpr float compressionGain = 50.0f;
constexpr float lowBandWeight = 2.0f;
constexpr float midBandWeight = 0.5f;
// The kick band's magnitudes are scaled by this before log1p: compressed far less, so that the
// noise of claps and hats in its many bins does not outweigh the kick's few strong ones.
constexpr float kickCompressionGain = 0.01f;

// Int(hz / binHz) + plus, kept to the frameBins magnitudes that exist. At 10 kHz and below
// the main band would run past them, so it ends at bin 1023 instead.
int bandEdge(double hz, double binHz, int plus) {
  const double q = std::trunc(hz / binHz) + plus;
  return static_cast<int>(std::min(q, static_cast<double>(frameBins)));
}

}  // namespace

std::unique_ptr<Onsets> Onsets::create(double rateHz) {
  if (!std::isfinite(rateHz) || !(rateHz > 0)) return nullptr;
  auto dft = PackedRealDft::create(frameSamples);
  if (!dft) return nullptr;
  return std::unique_ptr<Onsets>(new Onsets(rateHz, std::move(dft)));
}

Onsets::Onsets(double rateHz, std::unique_ptr<PackedRealDft> dft)
    : n_(frameSamples),
      hop_(rateHz > hopDoublesAboveHz ? 2 * baseHopSamples : baseHopSamples),
      rate_(rateHz),
      ring_(frameSamples, 0.0f),
      prev_(frameBins, 0.0f),
      cur_(frameBins, 0.0f),
      mag_(frameBins, 0.0f),
      win_(frameSamples),
      dft_(std::move(dft)) {
  // Periodic Hann, peak 1, no gain: w[0] = 0, w[1024] = 1, w[2047] > 0.
  for (int i = 0; i < frameSamples; ++i) {
    const double phase = 2.0 * std::numbers::pi * i / frameSamples;
    win_[i] = static_cast<float>(0.5 * (1.0 - std::cos(phase)));
  }
  const double binHz = rateHz / frameSamples;
  const int a = bandEdge(lowBandFromHz, binHz, 0);
  const int b = bandEdge(lowBandToHz, binHz, 1);
  const int c = bandEdge(midBandToHz, binHz, 1);
  low_ = {a, b};
  mid_ = {b, c};
  kickEnd_ = std::clamp(bandEdge(kickBandToHz, binHz, 1), b, c);
  const auto kickBins = static_cast<std::size_t>(kickEnd_ - a);
  kickPrev_.assign(kickBins, 0.0f);
  kickCur_.assign(kickBins, 0.0f);
  kickMag_.assign(kickBins, 0.0f);
  chroma_ = Chroma(rateHz, frameSamples, {a, c});
  pending_.reserve(static_cast<std::size_t>(hop_) * 16);
}

Onsets::~Onsets() = default;

std::vector<float> Onsets::push(std::span<const float> samples) {
  const auto hop = static_cast<std::size_t>(hop_);
  std::vector<float> out;
  lowOut_.clear();
  bassOut_.clear();
  chromaOut_.clear();
  if (pending_.size() + samples.size() < hop) {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    return out;
  }
  out.reserve((pending_.size() + samples.size()) / hop);
  lowOut_.reserve(out.capacity());
  bassOut_.reserve(out.capacity());
  chromaOut_.reserve(out.capacity());
  // Frames are cut straight from the caller's samples; only a hop split across calls is copied.
  if (!pending_.empty()) {
    const std::size_t take = hop - pending_.size();
    pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
    samples = samples.subspan(take);
    out.push_back(frame(pending_.data()));
    pending_.clear();
  }
  for (; samples.size() >= hop; samples = samples.subspan(hop)) out.push_back(frame(samples.data()));
  pending_.assign(samples.begin(), samples.end());
  return out;
}

void Onsets::resume(std::span<const float> history) {
  const auto n = static_cast<std::size_t>(n_);
  if (history.size() > n) history = history.last(n);
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  std::copy(history.begin(), history.end(), ring_.end() - static_cast<std::ptrdiff_t>(history.size()));
  ringStart_ = 0;
  pending_.clear();
  havePrev_ = !history.empty();
  if (havePrev_) {
    spectrum();
    std::swap(prev_, cur_);
    std::swap(kickPrev_, kickCur_);
  }
}

void Onsets::spectrum() {
  const auto n = static_cast<std::size_t>(n_);
  // Windowed frame, oldest sample first.
  float* __restrict f = dft_->input().data();
  const float* __restrict ring = ring_.data();
  const float* __restrict w = win_.data();
  const std::size_t older = n - ringStart_;
  for (std::size_t i = 0; i < older; ++i) f[i] = ring[ringStart_ + i] * w[i];
  for (std::size_t i = 0; i < ringStart_; ++i) f[older + i] = ring[i] * w[older + i];
  dft_->execute();

  // Only the band bins are ever compared, so only they are compressed.
  const int kb = low_.begin;
  const int ke = mid_.end;
  if (kb < ke) {
    dft_->magnitudes(kb, ke, mag_);
    chromaCur_ = chroma_.fold(mag_);
    const auto count = static_cast<std::size_t>(ke - kb);
    float* __restrict y = mag_.data() + kb;
    for (std::size_t k = 0; k < count; ++k) y[k] = compressionGain * y[k];
    const auto kickCount = static_cast<std::size_t>(kickEnd_ - kb);
    constexpr float kickScale = kickCompressionGain / compressionGain;
    for (std::size_t k = 0; k < kickCount; ++k) kickMag_[k] = kickScale * y[k];
    log1pFloats({kickMag_.data(), kickCount}, {kickCur_.data(), kickCount});
    log1pFloats({y, count}, {cur_.data() + kb, count});
  }
}

float Onsets::frame(const float* hopSamples) {
  const auto n = static_cast<std::size_t>(n_);
  const auto hop = static_cast<std::size_t>(hop_);

  // The new samples replace the oldest ones in the ring.
  const std::size_t head = std::min(hop, n - ringStart_);
  std::copy_n(hopSamples, head, ring_.begin() + static_cast<std::ptrdiff_t>(ringStart_));
  std::copy_n(hopSamples + head, hop - head, ring_.begin());
  ringStart_ = (ringStart_ + hop) % n;
  spectrum();

  float v = 0.0f;
  if (havePrev_) {
    // Half-wave rectified rise, summed in float in increasing bin order.
    float low = 0.0f;
    for (int k = low_.begin; k < low_.end; ++k) {
      const float d = cur_[k] - prev_[k];
      low += d > 0.0f ? d : 0.0f;
    }
    float mid = 0.0f;
    for (int k = mid_.begin; k < mid_.end; ++k) {
      const float d = cur_[k] - prev_[k];
      mid += d > 0.0f ? d : 0.0f;
    }
    v = lowBandWeight * low + midBandWeight * mid;
    float kick = 0.0f;
    for (int k = 0; k < kickEnd_ - low_.begin; ++k) {
      const float d = kickCur_[k] - kickPrev_[k];
      kick += d > 0.0f ? d : 0.0f;
    }
    lowOut_.push_back(kick);
    bassOut_.push_back(low);
  } else {
    lowOut_.push_back(0.0f);
    bassOut_.push_back(0.0f);
  }
  chromaOut_.push_back(chromaCur_);
  std::swap(prev_, cur_);
  std::swap(kickPrev_, kickCur_);
  havePrev_ = true;
  return v;
}

}  // namespace ostinel
