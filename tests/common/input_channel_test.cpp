#include "common/input_channel.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace ostinel {
namespace {

TEST(InputChannel, TextsTakenAndRefused) {
  struct Case {
    const char* text;
    std::optional<int> number;
  };
  const Case cases[] = {{"1", 1},
                        {"2", 2},
                        {"64", 64},
                        {"mix", InputChannel::mixNumber},
                        {"0", std::nullopt},
                        {"65", std::nullopt},
                        {"-1", std::nullopt},
                        {"", std::nullopt},
                        {"2x", std::nullopt},
                        {"Mix", std::nullopt},
                        {" 1", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<InputChannel> parsed = parseInputChannel(c.text);
    ASSERT_EQ(parsed.has_value(), c.number.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->number, *c.number);
    EXPECT_EQ(inputChannelText(*parsed), c.text);
  }
}

// Left silent, right music: what each choice hands on, and what a stereo input lacks.
TEST(InputChannel, TakesTheChosenChannelOrTheMean) {
  const std::vector<float> stereo{0.0f, 0.5f, 0.0f, -0.25f, 0.0f, 1.0f};  // 3 frames: L silent, R music
  struct Case {
    InputChannel channel;
    std::vector<float> out;
  };
  const Case cases[] = {{{1}, {0.0f, 0.0f, 0.0f}},
                        {{2}, {0.5f, -0.25f, 1.0f}},
                        {{InputChannel::mixNumber}, {0.25f, -0.125f, 0.5f}},
                        {{3}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(inputChannelText(c.channel));
    std::vector<float> interleaved{9.0f};  // appended to, not replaced
    std::array<float, 2> peaks{};
    takeInterleaved(c.channel, stereo.data(), 3, 2, interleaved, peaks);
    std::vector<float> expected{9.0f};
    expected.insert(expected.end(), c.out.begin(), c.out.end());
    EXPECT_EQ(interleaved, expected);
    EXPECT_EQ(peaks, (std::array<float, 2>{0.0f, 1.0f}));

    const std::vector<float> left{0.0f, 0.0f, 0.0f};
    const std::vector<float> right{0.5f, -0.25f, 1.0f};
    const std::array<const float*, 2> planes{left.data(), right.data()};
    std::vector<float> planar;
    std::array<float, 2> planarPeaks{};
    takePlanar(c.channel, planes, 3, planar, planarPeaks);
    EXPECT_EQ(planar, c.out);
    EXPECT_EQ(planarPeaks, peaks);
  }
  EXPECT_FALSE(hasChannel({3}, 2));
  EXPECT_TRUE(hasChannel({InputChannel::mixNumber}, 1));
  EXPECT_FALSE(hasChannel({InputChannel::mixNumber}, 0));
  EXPECT_EQ(missingChannelMessage("That input", {3}, 2), "That input has 2 channels: there is no channel 3.");
}

TEST(InputChannel, LevelInDbfs) {
  EXPECT_DOUBLE_EQ(peakDbfs(1.0f), 0.0);
  EXPECT_NEAR(peakDbfs(0.001f), -60.0, 1e-4);
  EXPECT_EQ(peakDbfs(0.0f), floorDbfs);
  EXPECT_EQ(peakDbfs(1e-30f), floorDbfs);
  EXPECT_EQ(levelText(-12.4), "-12 dBFS");
  EXPECT_EQ(levelText(-0.2), "0 dBFS");
  EXPECT_EQ(levelText(3), "0 dBFS");  // a float input beyond full scale
  EXPECT_EQ(levelText(floorDbfs), "-inf dBFS");
  EXPECT_TRUE(silentPeak(0.0009f));
  EXPECT_FALSE(silentPeak(0.0032f));  // -50 dBFS: quiet, not silent
}

// Frames of one block each, `blockFrames` long, with `peaks` by channel, until the watch speaks.
std::optional<std::string> feed(ChannelWatch& watch, int blocks, std::vector<float> peaks, std::size_t blockFrames) {
  std::optional<std::string> line;
  for (int i = 0; i < blocks && !line; ++i) line = watch.take(blockFrames, peaks);
  return line;
}

TEST(ChannelWatch, TellsOnceOfTheSilentChosenChannel) {
  constexpr double rate = 1000;
  constexpr std::size_t block = 100;                                            // 0.1 s
  const int stretch = static_cast<int>(ChannelWatch::watchSec * rate / block);  // blocks in one judged stretch

  ChannelWatch watch({1}, rate);
  EXPECT_FALSE(feed(watch, stretch - 1, {0.0f, 0.5f}, block));
  EXPECT_EQ(watch.take(block, std::vector<float>{0.0f, 0.5f}),
            "channel 1 is silent; channel 2 has signal (--channel 2 or --channel mix)");
  EXPECT_FALSE(feed(watch, 10 * stretch, {0.0f, 0.5f}, block));  // once

  // Channels 3/4 of an interface: the loudest other channel is named.
  ChannelWatch four({2}, rate);
  EXPECT_EQ(feed(four, stretch, {0.0f, 0.0f, 0.3f, 0.6f}, block),
            "channel 2 is silent; channel 4 has signal (--channel 4 or --channel mix)");

  // Nothing to tell: all silent, the chosen one has music, the mix, music that starts later.
  ChannelWatch allSilent({1}, rate);
  EXPECT_FALSE(feed(allSilent, 10 * stretch, {0.0f, 0.0f}, block));
  ChannelWatch chosenPlays({1}, rate);
  EXPECT_FALSE(feed(chosenPlays, 10 * stretch, {0.2f, 0.5f}, block));
  ChannelWatch mix({InputChannel::mixNumber}, rate);
  EXPECT_FALSE(feed(mix, 10 * stretch, {0.0f, 0.5f}, block));
  ChannelWatch later({1}, rate);
  EXPECT_FALSE(feed(later, 3 * stretch, {0.0f, 0.0f}, block));
  EXPECT_TRUE(feed(later, stretch, {0.0f, 0.5f}, block));
  // A quiet-but-present chosen channel is not silent.
  ChannelWatch quiet({1}, rate);
  EXPECT_FALSE(feed(quiet, 10 * stretch, {0.0032f, 0.5f}, block));
}

}  // namespace
}  // namespace ostinel
