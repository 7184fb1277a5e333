/*
 * Reduces blocks of multichannel samples to the one stream to analyse, measuring each channel's
 * peak on the way, and puts channel choices and levels into words. Both take functions measure
 * first, then append the chosen channel or the mean behind what `out` already holds. Their `peaks`
 * have the form that ChannelWatch::take reads: it gathers them over a stretch of input and reports
 * a silent choice once.
 */
#include "common/input_channel.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ostinel {

std::optional<InputChannel> parseInputChannel(std::string_view text) {
  if (text == mixChannelText) return InputChannel{InputChannel::mixNumber};
  int n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The end check refuses trailing text: "2x" parses as 2 but stops before the x.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (n < 1 || n > maxInputChannelNumber) return std::nullopt;
  return InputChannel{n};
}

std::string inputChannelText(InputChannel channel) {
  return channel.mix() ? std::string(mixChannelText) : std::to_string(channel.number);
}

bool hasChannel(InputChannel channel, std::size_t channels) {
  if (channels == 0) return false;
  return channel.mix() || (channel.number >= 1 && static_cast<std::size_t>(channel.number) <= channels);
}

std::string missingChannelMessage(std::string_view what, InputChannel channel, std::size_t channels) {
  return std::string(what) + " has " + std::to_string(channels) + (channels == 1 ? " channel" : " channels") +
         ": there is no channel " + inputChannelText(channel) + ".";
}

double peakDbfs(float peak) {
  const double p = std::fabs(static_cast<double>(peak));
  // Written as a negation so that NaN, like zero, gives the floor and never reaches the logarithm.
  if (!(p > 0)) return floorDbfs;
  return std::max(20 * std::log10(p), floorDbfs);
}

std::string levelText(double dbfs) {
  if (!(dbfs > floorDbfs)) return "-inf dBFS";
  // Levels above full scale show as 0; -11.6 rounds to "-12 dBFS".
  const long whole = std::lround(std::min(dbfs, 0.0));
  return (whole == 0 ? std::string("0") : std::to_string(whole)) + " dBFS";
}

bool silentPeak(float peak) { return peakDbfs(peak) < silenceDbfs; }

void takeInterleaved(InputChannel channel, const float* frames, std::size_t count, std::size_t channels,
                     std::vector<float>& out, std::span<float> peaks) {
  // Bounded by both sizes: surplus channels go unmeasured, and surplus entries in `peaks` stay 0.
  const std::size_t measured = std::min(peaks.size(), channels);
  std::fill(peaks.begin(), peaks.end(), 0.0f);
  for (std::size_t i = 0; i < count; ++i) {
    const float* f = frames + i * channels;
    for (std::size_t c = 0; c < measured; ++c) peaks[c] = std::max(peaks[c], std::fabs(f[c]));
  }
  // Comes after the measuring, so the peaks are filled in even when the chosen channel doesn't
  // exist.
  if (!hasChannel(channel, channels)) return;
  const std::size_t at = out.size();
  out.resize(at + count);
  float* to = out.data() + at;
  if (!channel.mix()) {
    const std::size_t c = static_cast<std::size_t>(channel.number - 1);
    for (std::size_t i = 0; i < count; ++i) to[i] = frames[i * channels + c];
    return;
  }
  // Dividing by the channel count keeps full-scale inputs within full scale; opposite samples such
  // as 0.5 and -0.5 cancel to 0.
  const float scale = 1.0f / static_cast<float>(channels);
  for (std::size_t i = 0; i < count; ++i) {
    const float* f = frames + i * channels;
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += f[c];
    to[i] = sum * scale;
  }
}

void takePlanar(InputChannel channel, std::span<const float* const> planes, std::size_t count, std::vector<float>& out,
                std::span<float> peaks) {
  const std::size_t channels = planes.size();
  std::fill(peaks.begin(), peaks.end(), 0.0f);
  for (std::size_t c = 0; c < std::min(peaks.size(), channels); ++c) {
    float m = 0;
    for (std::size_t i = 0; i < count; ++i) m = std::max(m, std::fabs(planes[c][i]));
    peaks[c] = m;
  }
  if (!hasChannel(channel, channels)) return;
  if (!channel.mix()) {
    const float* p = planes[static_cast<std::size_t>(channel.number - 1)];
    out.insert(out.end(), p, p + count);
    return;
  }
  const std::size_t at = out.size();
  // The new samples start at zero because the planes are added onto them one after another.
  out.resize(at + count, 0.0f);
  float* to = out.data() + at;
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < count; ++i) to[i] += planes[c][i];
  const float scale = 1.0f / static_cast<float>(channels);
  for (std::size_t i = 0; i < count; ++i) to[i] *= scale;
}

// The stretch is counted in frames: 2 s at 48000 Hz is 96000.
ChannelWatch::ChannelWatch(InputChannel chosen, double rateHz) : chosen_(chosen), watchFrames_(watchSec * rateHz) {}

std::optional<std::string> ChannelWatch::take(std::size_t frames, std::span<const float> peaks) {
  if (told_ || chosen_.mix() || frames == 0) return std::nullopt;
  // Grows to the widest block seen and never shrinks, so the chosen channel's index may still lie
  // beyond it.
  if (peaks_.size() < peaks.size()) peaks_.resize(peaks.size(), 0.0f);
  for (std::size_t c = 0; c < peaks.size(); ++c) peaks_[c] = std::max(peaks_[c], peaks[c]);
  frames_ += static_cast<double>(frames);
  if (frames_ < watchFrames_) return std::nullopt;
  // A stretch is judged whole, then the next begins: music that starts later is still heard.
  const std::size_t chosen = static_cast<std::size_t>(chosen_.number - 1);
  std::optional<std::size_t> loudest;
  // A chosen channel with no measured peak counts as silent. When it isn't silent, the loop below
  // doesn't run and `loudest` stays empty.
  const bool chosenSilent = chosen >= peaks_.size() || silentPeak(peaks_[chosen]);
  for (std::size_t c = 0; c < peaks_.size() && chosenSilent; ++c) {
    if (c == chosen || silentPeak(peaks_[c])) continue;
    // The strict comparison gives a tie to the lower channel.
    if (!loudest || peaks_[c] > peaks_[*loudest]) loudest = c;
  }
  // Reset before the verdict is returned, so a stretch without a finding leaves no old peaks to
  // the next one.
  frames_ = 0;
  std::fill(peaks_.begin(), peaks_.end(), 0.0f);
  if (!loudest) return std::nullopt;
  told_ = true;
  const std::string other = std::to_string(*loudest + 1);
  return "channel " + inputChannelText(chosen_) + " is silent; channel " + other + " has signal (--channel " + other +
         " or --channel mix)";
}

}  // namespace ostinel
