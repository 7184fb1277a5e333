#pragma once
// Plain RIFF/WAVE files read without a decoder library.

#include <memory>
#include <string>

#include "offline/audio_file.h"

namespace ostinel {

/// Opens `path` when it is a WAV file whose samples this reader gives exactly as FFmpeg would
/// (one complete data chunk of 8-, 16-, 24- or 32-bit integer or 32- or 64-bit float samples);
/// null for anything else, which is then left to FFmpeg (including every error message).
/// `channel` is the one delivered.
std::unique_ptr<AudioFile> openPlainWav(const std::string& path, InputChannel channel = {});

}  // namespace ostinel
