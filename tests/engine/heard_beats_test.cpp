// The live tests' clock of true beats, checked against the sink's monitor: the kicks recorded
// there, stamped as Ostinel stamps its capture, fall where the player says the beats were heard.

#include "tests/support/heard_beats.h"

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "tests/support/private_pulse.h"

namespace ostinel {
namespace {

double steadyNowSec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(HeardBeats, TheMonitorsCaptureHearsEachBeatWhenThePlayerSays) {
  test::PrivatePulse pulse(2);
  ASSERT_TRUE(pulse.ok()) << pulse.problem();
  constexpr double rateHz = 48000;
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(rateHz), 2};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(480 * 2 * sizeof(float));
  int error = 0;
  pa_simple* rec =
      pa_simple_new(nullptr, "ostinel-test", PA_STREAM_RECORD, "ci.monitor", "check", &spec, nullptr, &attr, &error);
  ASSERT_NE(rec, nullptr);

  test::BeatPlayer player(renderMaterial(test::straightLiveRecipe(120, 8)));
  ASSERT_TRUE(player.ok());
  // Each read's last frame was heard `latency` ago (the monitor's latency counts back to the sink).
  std::vector<float> chunk(480 * 2);
  std::vector<double> onsets;  // heard times of sounds after a quiet stretch
  std::size_t quietFrames = 0;
  const double endSec = steadyNowSec() + 8.0;
  while (steadyNowSec() < endSec) {
    ASSERT_EQ(pa_simple_read(rec, chunk.data(), chunk.size() * sizeof(float), &error), 0);
    const double now = steadyNowSec();
    const double latencySec = static_cast<double>(pa_simple_get_latency(rec, &error)) / 1e6;
    const double chunkEndSec = now - latencySec;
    for (std::size_t f = 0; f < 480; ++f) {
      if (std::abs(chunk[2 * f]) > 0.05f) {
        if (quietFrames > 480) onsets.push_back(chunkEndSec - static_cast<double>(480 - f) / rateHz);
        quietFrames = 0;
      } else {
        ++quietFrames;
      }
    }
  }
  pa_simple_free(rec);

  std::vector<double> errors;
  for (const test::HeardBeat& b : player.trueBeats()) {
    const auto near = std::min_element(onsets.begin(), onsets.end(), [&](double x, double y) {
      return std::abs(x - b.heardSec) < std::abs(y - b.heardSec);
    });
    if (near != onsets.end() && b.heardSec < endSec - 0.2) errors.push_back(*near - b.heardSec);
  }
  ASSERT_GE(errors.size(), 10u);
  std::sort(errors.begin(), errors.end());
  const double medianSec = errors[errors.size() / 2];
  std::printf("monitor minus player: median %.2f ms, from %.2f to %.2f ms over %zu beats; spread %.2f ms\n",
              medianSec * 1e3, errors.front() * 1e3, errors.back() * 1e3, errors.size(), player.spreadSec() * 1e3);
  EXPECT_LT(std::abs(medianSec), 0.003);
  EXPECT_LT(player.spreadSec(), 0.005);
}

}  // namespace
}  // namespace ostinel
