#pragma once
// Streaming reader for audio files: one channel (or the mix) as 32-bit floats at the file's own rate.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/input_channel.h"

namespace ostinel {

/// Decodes one local audio file (WAV, AIFF, FLAC, MP3, M4A/AAC, Ogg Vorbis, Opus, ...) chunk by
/// chunk, so memory stays flat whatever the file's length. The chosen channel only (or the mean
/// of all), never resampled. Plain PCM and float WAV files are read directly; everything else is decoded by
/// FFmpeg in a module loaded on first use, so that the program starts without FFmpeg.
/// Not safe for concurrent use.
class AudioFile {
 public:
  /// An opened file, or why it could not be opened.
  struct Opened {
    std::unique_ptr<AudioFile> file;  ///< null on failure
    std::string error;                ///< short reason when `file` is null
  };

  /// How a read ended.
  enum class Read {
    data,     ///< `out` holds the next samples (at least one)
    end,      ///< the file is finished; `out` is empty
    damaged,  ///< decoding stopped at damage; `out` is empty; see error()
  };

  /// Opens the local file at `path` (never a URL) and decodes up to its first samples; fails for
  /// a missing or unreadable file, non-audio data, no audio stream, damage before any sample, or
  /// a missing decoder module. `channel` is the one delivered; a file without it is opened all
  /// the same (check `channels()`) and delivers nothing.
  static Opened open(const std::string& path, InputChannel channel = {});
  virtual ~AudioFile() = default;
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  /// Sample rate of the decoded audio, Hz (> 0).
  virtual int sampleRate() const = 0;
  /// Number of channels in the file (only the chosen one is delivered).
  virtual int channels() const = 0;
  /// Replaces `out` with the next decoded samples of the chosen channel (a chunk of any length).
  virtual Read read(std::vector<float>& out) = 0;
  /// Each channel's largest magnitude in what the last `read` delivered (1.0 = full scale).
  virtual std::span<const float> channelPeaks() const = 0;
  /// Why reading stopped early (after Read::damaged); empty otherwise.
  virtual const std::string& error() const = 0;

 protected:
  AudioFile() = default;
};

/// File name of the FFmpeg decoder module (found through the program's library search path).
inline constexpr const char* ffmpegModuleName = "ostinel-ffmpeg.so";
/// The module's entry point: opens `path` as AudioFile::open does for the channel numbered
/// `channel` (`InputChannel::number`), or returns null and sets `error`. The caller owns the result.
using OpenWithFfmpeg = AudioFile* (*)(const char* path, int channel, std::string* error);
/// Symbol name of that entry point.
inline constexpr const char* openWithFfmpegSymbol = "ostinel_open_with_ffmpeg";

}  // namespace ostinel
