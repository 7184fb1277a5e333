/*
 * Plays rendered material through a PulseAudio stream and works out when each of its beats is
 * heard. The writer thread sends 10 ms chunks and after each one records a pair: position in the
 * piece, and the offset from there to the steady clock. The query methods read these pairs under
 * the mutex and turn a position into a clock time by adding the median offset of its neighbours.
 * Their answers grow as playback goes on, so a caller must let the piece play past the beats it
 * asks about.
 */
#include "tests/support/heard_beats.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ostinel::test {
namespace {

double steadyNowSec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Needs a non-empty vector. nth_element orders only as far as the middle; with an even count this
// gives the upper of the two middle values, so {1, 2, 3, 4} gives 3.
double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The stream's first second: the server is still settling its latency.
constexpr double startupSec = 1.0;

}  // namespace

MaterialRecipe straightLiveRecipe(double bpm, int bars) {
  return {"live_straight", 48000, {{bars, bpm, DrumPattern::straight}}, false};
}

BeatPlayer::BeatPlayer(Material material, int channels) : material_(std::move(material)) {
  thread_ = std::thread([this, channels] {
    const double rateHz = material_.recipe.rateHz;
    pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(rateHz), static_cast<uint8_t>(channels)};
    const auto chunkFrames = static_cast<std::size_t>(rateHz / 100);
    const auto channelCount = static_cast<std::size_t>(channels);
    // A short buffer, as SinkPlayer's: the sink renders in small blocks and the monitor follows closely.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // Four chunks, 40 ms of sound: at 48 kHz in stereo, 480 * 4 * 4 * 2 = 15360 bytes. The fields
    // set to -1 leave the choice to the server.
    attr.tlength = static_cast<uint32_t>(chunkFrames * 4 * sizeof(float) * channelCount);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    pa_simple* s =
        pa_simple_new(nullptr, "ostinel-test", PA_STREAM_PLAYBACK, "ci", "beats", &sampleSpec, nullptr, &attr, &error);
    if (s == nullptr) {
      // Set on failure too, or the constructor would wait forever; ok_ stays false.
      opened_ = true;
      return;
    }
    // ok_ goes first, so that ok() is already right when opened_ releases the constructor.
    ok_ = true;
    opened_ = true;
    std::vector<float> buf(chunkFrames * channelCount);
    std::size_t written = 0;  // frames
    while (!stop_.load()) {
      for (std::size_t f = 0; f < chunkFrames; ++f) {
        const std::size_t i = written + f;
        // Past the end of the piece zeros are written, which keeps the stream running and the
        // measures coming until stop_ is set.
        const float x = i < material_.samples.size() ? material_.samples[i] : 0.0f;
        std::fill_n(&buf[f * channelCount], channelCount, x);
      }
      if (pa_simple_write(s, buf.data(), buf.size() * sizeof(float), &error) < 0) break;
      written += chunkFrames;
      // The latency reaches from now to when the frame just after the last written one passes the sink.
      const double before = steadyNowSec();
      const pa_usec_t latencyUsec = pa_simple_get_latency(s, &error);
      const double after = steadyNowSec();
      if (latencyUsec == static_cast<pa_usec_t>(-1)) continue;
      const double frameSec = static_cast<double>(written) / rateHz;
      // The midpoint of the two clock readings stands for the moment the latency was taken. With
      // 48000 frames written at 48 kHz, a midpoint of 500.000 s and a latency of 30000 us, the
      // frame is heard at 500.030 and the offset is 499.030.
      const double heardSec = (before + after) / 2 + static_cast<double>(latencyUsec) / 1e6;
      // Locked only for the append, so readers never wait for a blocking write.
      const std::lock_guard lock(mutex_);
      measures_.push_back({frameSec, heardSec - frameSec});
    }
    pa_simple_free(s);
  });
  while (!opened_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

BeatPlayer::~BeatPlayer() {
  stop_ = true;
  thread_.join();
}

std::optional<double> BeatPlayer::offsetNear(double frameSec) const {
  const auto collect = [this](double from, double to, double earliest) {
    std::vector<double> offsets;
    auto m = std::lower_bound(measures_.begin(), measures_.end(), from,
                              [](const Measure& x, double sec) { return x.frameSec < sec; });
    for (; m != measures_.end() && m->frameSec <= to; ++m)
      if (m->frameSec >= earliest) offsets.push_back(m->offsetSec);
    return offsets;
  };
  // The beats of the first second take the mapping of the settled stream just after it.
  const double center = std::max(frameSec, startupSec + neighbourhoodSec);
  // A beat at 0.2 s gets center 1.5 and so the measures from 1.0 to 2.0 s; one at 10 s gets those
  // from 9.5 to 10.5 s.
  std::vector<double> offsets = collect(center - neighbourhoodSec, center + neighbourhoodSec, startupSec);
  // While nothing past the first second is measured yet, the unsettled measures around the frame
  // itself have to do.
  if (offsets.empty()) offsets = collect(frameSec - neighbourhoodSec, frameSec + neighbourhoodSec, 0);
  if (offsets.empty()) return std::nullopt;
  return median(std::move(offsets));
}

std::vector<HeardBeat> BeatPlayer::trueBeats() const {
  const std::lock_guard lock(mutex_);
  std::vector<HeardBeat> beats;
  if (measures_.empty()) return beats;
  for (const TrueBeat& b : material_.beats) {
    // Stopping at the first unwritten beat relies on the material listing its beats in time order.
    if (b.timeSec > measures_.back().frameSec) break;
    const std::optional<double> offset = offsetNear(b.timeSec);
    if (offset) beats.push_back({b.timeSec + *offset, b.place});
  }
  return beats;
}

std::optional<double> BeatPlayer::musicStartSec() const {
  const std::lock_guard lock(mutex_);
  if (measures_.empty() || measures_.back().frameSec < material_.musicStartSec) return std::nullopt;
  const std::optional<double> offset = offsetNear(material_.musicStartSec);
  if (!offset) return std::nullopt;
  return material_.musicStartSec + *offset;
}

double BeatPlayer::spreadSec() const {
  const std::lock_guard lock(mutex_);
  std::vector<double> distances;
  for (const Measure& m : measures_) {
    if (m.frameSec < startupSec) continue;
    if (const std::optional<double> offset = offsetNear(m.frameSec))
      distances.push_back(std::abs(m.offsetSec - *offset));
  }
  if (distances.empty()) return 0;
  // A lone late measure (the writer descheduled between the write and the reading) is not the mapping's error.
  std::sort(distances.begin(), distances.end());
  // With 151 distances, 0.99 * 150 = 148.5 picks index 148, leaving the two largest out.
  return distances[static_cast<std::size_t>(0.99 * static_cast<double>(distances.size() - 1))];
}

}  // namespace ostinel::test
