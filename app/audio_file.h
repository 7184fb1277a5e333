#pragma once
// Streaming reader for audio files: the first channel as 32-bit floats at the file's own rate.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostinel {

/// Decodes one local audio file (WAV, AIFF, FLAC, MP3, M4A/AAC, Ogg Vorbis, Opus, ...) chunk by
/// chunk, so memory stays flat whatever the file's length. Channel 0 only, never resampled or
/// down-mixed. Not safe for concurrent use.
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
  /// a missing or unreadable file, non-audio data, no audio stream, or damage before any sample.
  static Opened open(const std::string& path);
  ~AudioFile();
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  /// Sample rate of the decoded audio, Hz (> 0).
  int sampleRate() const;
  /// Number of channels in the file (only channel 0 is delivered).
  int channels() const;
  /// Replaces `out` with the next decoded samples of channel 0 (a chunk of any length).
  Read read(std::vector<float>& out);
  /// Why reading stopped early (after Read::damaged); empty otherwise.
  const std::string& error() const;

 private:
  struct Impl;
  explicit AudioFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostinel
