#pragma once
// Minimal RIFF/WAVE writer for generated audio (demo track, test fixtures).

#include <span>
#include <string>

namespace ostinel {

/// Sample encoding of a written WAV file.
enum class WavEncoding { pcm16, float32 };

/// Writes interleaved samples (`channels` per frame, nominally in [-1, 1]) at `rateHz` to
/// `path`; 16-bit values are clipped and rounded. Returns false when the file cannot be written.
bool writeWav(const std::string& path, std::span<const float> interleaved, int channels, int rateHz,
              WavEncoding encoding = WavEncoding::pcm16);

}  // namespace ostinel
