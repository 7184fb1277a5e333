#pragma once
// Audio capture behind a small interface: the engine's only view of the sound server.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/input_channel.h"
#include "engine/input/input_device.h"

namespace ostinel {

/// Format of a capture as the source delivers it.
struct CaptureFormat {
  double rateHz = 0;           ///< samples per second per channel
  std::uint32_t channels = 0;  ///< channels of the source (only the chosen one is delivered)
};

/// Outcome of `AudioCapture::start`.
struct CaptureStart {
  enum class Status {
    ok,       ///< capturing; `format` holds the source's format
    noAudio,  ///< the source has no usable rate or channels
    failed,   ///< the stream could not start; `detail` holds the sound server's own message
  };
  Status status = Status::failed;
  CaptureFormat format;
  std::string detail;
};

/// One capture of one source. `start` once; destruction stops it (never from the capture's own thread).
class AudioCapture {
 public:
  /// Receives the chosen channel of each captured block (empty when the source lacks it) and
  /// the largest magnitude of each of the source's channels in it, on the capture's own thread,
  /// with how long ago the block's first sample reached the input as the sound server reports
  /// it (seconds; none while the server has not said).
  using Sink = std::function<void(std::span<const float> samples, std::span<const float> channelPeaks,
                                  std::optional<double> latencySec)>;
  /// Told once, on the capture's own thread, when a running capture fails (the server's message).
  using FailureHandler = std::function<void(const std::string& message)>;

  virtual ~AudioCapture() = default;
  /// Opens `device` (none = the default input) at its own rate and channel count and starts
  /// delivering `channel` of it. Blocks for the server's answers, a few seconds at most.
  virtual CaptureStart start(const std::optional<InputDevice>& device, InputChannel channel, Sink sink,
                             FailureHandler onFailure) = 0;
  /// The message of a failure after a successful start, or none while the capture is healthy.
  virtual std::optional<std::string> failure() const = 0;
};

/// Makes a fresh capture for each run.
using AudioCaptureFactory = std::function<std::unique_ptr<AudioCapture>()>;

/// The PulseAudio (or PipeWire-pulse) capture used by default.
std::unique_ptr<AudioCapture> makePulseCapture();

}  // namespace ostinel
