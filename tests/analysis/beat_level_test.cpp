#include "analysis/beat_level.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace ostinel {
namespace {

// `beats` beats of harmony whose chord (one of four) changes every `every` beats, the first
// change on beat `first`.
std::vector<ChromaVector> chords(std::size_t beats, std::size_t every, std::size_t first) {
  const ChromaVector progression[4] = {{1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0},
                                       {1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0},
                                       {1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0},
                                       {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1}};
  std::vector<ChromaVector> out;
  for (std::size_t k = 0; k < beats; ++k) out.push_back(progression[((k + every - first) / every) % 4]);
  return out;
}

TEST(ChordRhythm, ChordsOnceInEightBeatsAreTheBarsOfASlowerBeat) {
  struct Case {
    std::size_t every;
    std::size_t first;
  };
  for (const Case c : {Case{8, 3}, Case{8, 0}, Case{4, 1}, Case{2, 0}}) {
    const std::optional<ChordRhythm> r = chordRhythm(chords(40, c.every, c.first), 8);
    ASSERT_TRUE(r) << c.every;
    // Chords on the half bar too change about as much as on the bar.
    if (c.every == 8) {
      EXPECT_EQ(r->halfwayShare, 0.0);
    } else {
      EXPECT_GT(r->halfwayShare, 0.3) << c.every;
    }
    EXPECT_EQ(r->place % (c.every < 8 ? c.every : 8), c.first) << c.every;
  }
}

// Chords held for six beats: in cycles of six they gather on one place, in cycles of eight not.
TEST(ChordRhythm, ChordsEverySixBeatsGatherInCyclesOfSix) {
  const std::vector<ChromaVector> h = chords(60, 6, 2);
  const std::optional<ChordRhythm> six = chordRhythm(h, 6);
  const std::optional<ChordRhythm> eight = chordRhythm(h, 8);
  ASSERT_TRUE(six && eight);
  EXPECT_EQ(six->place, 2u);
  EXPECT_EQ(six->halfwayShare, 0.0);
  EXPECT_EQ(six->othersShare, 0.0);
  EXPECT_GT(eight->othersShare, 0.2);
}

TEST(ChordRhythm, NoneWithoutEnoughBeatsOrAnyChange) {
  EXPECT_FALSE(chordRhythm(chords(16, 8, 0), 8));
  EXPECT_TRUE(chordRhythm(chords(17, 8, 0), 8));
  EXPECT_FALSE(chordRhythm(chords(40, 8, 0), 7));
  EXPECT_FALSE(chordRhythm(chords(40, 8, 0), maxChordPlaces + 2));
  EXPECT_FALSE(chordRhythm(std::vector<ChromaVector>(40, ChromaVector{1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0}), 8));
}

// Frames whose chord changes every 20 values from value 10 on: the change peaks on the changes
// and is nothing halfway between them; repeats outside the frames are left out, and with none
// inside there is no answer.
TEST(HarmonyChange, PeaksWhereTheChordsChange) {
  std::vector<ChromaVector> frames;
  for (std::size_t v = 0; v < 200; ++v) frames.push_back(chords(20, 1, 0)[(v + 10) / 20 % 20]);
  const std::optional<double> on = harmonyChange(frames, 190, 20, 5);
  const std::optional<double> between = harmonyChange(frames, 180, 20, 5);
  ASSERT_TRUE(on && between);
  EXPECT_GT(*on, 0.2);
  EXPECT_EQ(*between, 0.0);
  EXPECT_EQ(harmonyChange(frames, 210, 20, 5), on);
  EXPECT_FALSE(harmonyChange(frames, 3, 20, 5));
  EXPECT_FALSE(harmonyChange(frames, 190, 0, 5));
}

}  // namespace
}  // namespace ostinel
