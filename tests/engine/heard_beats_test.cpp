// The live tests' clock of true beats, checked against the sink's monitor: the kicks the engine's
// capture records there, stamped as the engine stamps them, fall where the player says the beats
// were heard.

#include "tests/support/heard_beats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/input/audio_capture.h"
#include "engine/input/input_device.h"
#include "tests/support/private_pulse.h"

namespace ostinel {
namespace {

double steadyNowSec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(HeardBeats, TheEnginesCaptureHearsEachBeatWhenThePlayerSays) {
  test::PrivatePulse pulse(2);
  ASSERT_TRUE(pulse.ok()) << pulse.problem();
  std::optional<InputDevice> monitor;
  for (const InputDevice& d : inputDevices())
    if (d.name == "Monitor of OstinelSink") monitor = d;
  ASSERT_TRUE(monitor);

  test::BeatPlayer player(renderMaterial(test::straightLiveRecipe(120, 8)));
  ASSERT_TRUE(player.ok());
  // As the engine stamps a block: its first sample was heard `latency` before it was delivered.
  std::mutex mutex;
  std::vector<double> onsets;  // heard times of sounds after a quiet stretch
  std::size_t quietFrames = 0;
  constexpr double rateHz = 48000;  // the sink's
  const std::unique_ptr<AudioCapture> capture = makePulseCapture();
  const CaptureStart started = capture->start(
      monitor, InputChannel{},
      [&](std::span<const float> block, std::span<const float>, std::optional<double> latencySec) {
        const double deliveredSec = steadyNowSec();
        const std::lock_guard lock(mutex);
        for (std::size_t f = 0; f < block.size(); ++f) {
          if (std::abs(block[f]) > 0.05f) {
            if (quietFrames > 480 && latencySec)
              onsets.push_back(deliveredSec - *latencySec + static_cast<double>(f) / rateHz);
            quietFrames = 0;
          } else {
            ++quietFrames;
          }
        }
      },
      [](const std::string&) {});
  ASSERT_EQ(started.status, CaptureStart::Status::ok) << started.detail;
  ASSERT_EQ(started.format.rateHz, rateHz);
  const double capturingSec = steadyNowSec() + 0.5;  // past the capture's first blocks
  const double endSec = steadyNowSec() + 8.0;
  while (steadyNowSec() < endSec) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::lock_guard lock(mutex);

  std::vector<double> errors;
  for (const test::HeardBeat& b : player.trueBeats()) {
    const auto near = std::min_element(onsets.begin(), onsets.end(), [&](double x, double y) {
      return std::abs(x - b.heardSec) < std::abs(y - b.heardSec);
    });
    if (near != onsets.end() && b.heardSec > capturingSec && b.heardSec < endSec - 0.2)
      errors.push_back(*near - b.heardSec);
  }
  ASSERT_GE(errors.size(), 8u);
  std::sort(errors.begin(), errors.end());
  const double medianSec = errors[errors.size() / 2];
  std::printf("capture minus player: median %.2f ms, from %.2f to %.2f ms over %zu beats; spread %.2f ms\n",
              medianSec * 1e3, errors.front() * 1e3, errors.back() * 1e3, errors.size(), player.spreadSec() * 1e3);
  EXPECT_LT(std::abs(medianSec), 0.003);
  EXPECT_LT(player.spreadSec(), 0.005);
}

}  // namespace
}  // namespace ostinel
