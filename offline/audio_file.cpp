/*
 * Tries the direct WAV reader first and falls back to an FFmpeg module looked up by symbol name,
 * turning a failure of either step into a null file with a reason.
 */
#include "offline/audio_file.h"

#include "common/module.h"
#include "offline/wav_file.h"

namespace ostinel {

AudioFile::Opened AudioFile::open(const std::string& path, InputChannel channel) {
  if (auto wav = openPlainWav(path, channel)) return {std::move(wav), {}};
  std::string error;
  auto* openWithFfmpeg = reinterpret_cast<OpenWithFfmpeg>(moduleSymbol(ffmpegModuleName, openWithFfmpegSymbol, error));
  if (!openWithFfmpeg) return {nullptr, error};
  std::unique_ptr<AudioFile> file(openWithFfmpeg(path.c_str(), channel.number, &error));
  if (!file) return {nullptr, error.empty() ? "can't open the file" : error};
  return {std::move(file), {}};
}

}  // namespace ostinel
