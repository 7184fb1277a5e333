#pragma once
// Which channel of the input is analysed, its level in dBFS, and the watch that tells when the
// chosen channel is silent while another one carries the music.
//
// Threads: the free functions are pure and run on any thread (the capture's among them: they
// neither lock nor allocate beyond `out`'s growth); a `ChannelWatch` belongs to one thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostinel {

/// The input channel analysed: a channel counted from 1, or the mean of all channels.
struct InputChannel {
  /// `number` of the mix of all channels.
  static constexpr int mixNumber = 0;
  int number = 1;  ///< 1 = the first channel; `mixNumber` = the mean of all channels
  /// Whether this is the mean of all channels.
  bool mix() const { return number == mixNumber; }
  bool operator==(const InputChannel&) const = default;
};

/// Highest channel number taken (FFmpeg's converter and the sound server stay below it).
inline constexpr int maxInputChannelNumber = 64;
/// The text that names the mix of all channels.
inline constexpr std::string_view mixChannelText = "mix";

/// "N" (1 to `maxInputChannelNumber`) or "mix"; none for anything else.
std::optional<InputChannel> parseInputChannel(std::string_view text);
/// "2" or "mix", as `parseInputChannel` takes it.
std::string inputChannelText(InputChannel channel);
/// Whether an input of `channels` channels has `channel` (the mix: any input with a channel).
bool hasChannel(InputChannel channel, std::size_t channels);
/// "That input has 2 channels: there is no channel 3." (`what` names the input: "That input", a file's path).
std::string missingChannelMessage(std::string_view what, InputChannel channel, std::size_t channels);

/// A level below this counts as silence, dBFS.
inline constexpr double silenceDbfs = -60;
/// The level shown for digital silence (and anything quieter), dBFS.
inline constexpr double floorDbfs = -120;
/// The state shown (window, page, OSC) while no signal arrives.
inline constexpr std::string_view noSignalStateText = "NO SIGNAL";
/// The run's line when no signal has arrived for a while, and the note shown meanwhile.
inline constexpr std::string_view noSignalNote = "no signal";
/// The run's line when a signal arrives again.
inline constexpr std::string_view signalBackNote = "signal back";
/// `peak` (1.0 = full scale) in dBFS, never below `floorDbfs`.
double peakDbfs(float peak);
/// "-12 dBFS" (whole decibels; "-inf dBFS" at the floor), as the window and the page show a level.
std::string levelText(double dbfs);
/// Whether `peak` (1.0 = full scale) is below `silenceDbfs`.
bool silentPeak(float peak);

/// Appends `channel` of `frames` interleaved frames of `channels` channels to `out` and writes
/// each channel's largest magnitude into `peaks` (as many as `channels`, or fewer: then the rest
/// are not measured). Appends nothing when the input lacks the channel.
void takeInterleaved(InputChannel channel, const float* frames, std::size_t count, std::size_t channels,
                     std::vector<float>& out, std::span<float> peaks);
/// The same for `count` frames held one array per channel in `planes`.
void takePlanar(InputChannel channel, std::span<const float* const> planes, std::size_t count, std::vector<float>& out,
                std::span<float> peaks);

/// Tells once when the chosen channel stays silent while another one has signal: after
/// `watchSec` of input in which that was so, the line
/// "channel 1 is silent; channel 2 has signal (--channel 2 or --channel mix)", naming the loudest
/// other channel. The mix is never told of. Judges by the frames it is given, not by a clock.
class ChannelWatch {
 public:
  /// How much input the chosen channel must stay silent in while another has signal, s.
  static constexpr double watchSec = 2.0;
  /// Watches `chosen` of an input at `rateHz` samples per second.
  ChannelWatch(InputChannel chosen, double rateHz);
  /// Takes `frames` frames whose channels peaked at `peaks`; returns the line when it is due
  /// (once, ever).
  std::optional<std::string> take(std::size_t frames, std::span<const float> peaks);

 private:
  InputChannel chosen_;
  double watchFrames_;
  double frames_ = 0;         // frames of the current stretch
  std::vector<float> peaks_;  // the current stretch's, by channel
  bool told_ = false;
};

}  // namespace ostinel
