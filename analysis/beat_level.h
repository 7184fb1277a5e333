#pragma once
// The level the music's beat is felt at, among the relatives of an estimated tempo.
//
// Threads: pure free function; any thread.

#include <cstddef>
#include <optional>
#include <span>

#include "analysis/chroma.h"

namespace ostinel {

/// Of `bpm` (an estimate of `env`, values at `fps` per second) and its relatives half, two
/// thirds and three halves of it, the tempo the beat is felt at, BPM: the one whose beats, two
/// and four beats the envelope repeats at most, weighed by how common such a tempo is in music
/// (slow songs not doubled, swung eighths and triplet feels not taken as the beat). `bpm` itself
/// when the envelope is flat or too short.
double beatLevel(std::span<const float> env, double fps, double bpm);

/// Whether beats at `beats` (positions in `env`, in values, oldest first) a period of
/// `periodValues` apart sit on a shuffle's swung eighths: the onsets a third of a beat after them
/// carry at least half of the beats' own and twice those halfway and two thirds on. A swung
/// eighth comes late in the beat, never early, so the beat then lies a third of a beat later.
/// `fps`: values per second. False for positions outside `env` or a period of no length.
bool onSwungEighth(std::span<const float> env, double fps, std::span<const double> beats, double periodValues);

/// Whether beats at `beats` (positions in `env` and `low`, the full and the bass band's values
/// at `fps` per second, oldest first) a period of `periodValues` apart are the eighths of a beat
/// half as fast: every other one carries little of the bass band and of the full band, and the
/// others alternate between a kick (bass band) and a backbeat (the rest), as a slow song's beats
/// do. False for positions outside the values or fewer than eight beats.
bool beatsAreEighths(std::span<const float> env, std::span<const float> low, double fps, std::span<const double> beats,
                     double periodValues);

/// Most places in a chord rhythm: four bars of four.
inline constexpr std::size_t maxChordPlaces = 16;

/// Where the chords change in a cycle of beats.
struct ChordRhythm {
  std::size_t place = 0;    ///< the beats they change on most: indices of this remainder
  double halfwayShare = 0;  ///< how much they change half a cycle later, against that, 0 to 1
  double othersShare = 0;   ///< how much they change on the cycle's other beats, mean, against that
};

/// The chord rhythm in cycles of `places` beats (even, 2 to maxChordPlaces) of beats of harmony
/// `beats` (each beat's mean profile, oldest first): the change into a beat is its distance from
/// the beat before (chromaDistance), averaged per place in the cycle. In cycles of eight, a low
/// halfway share (the chords change once in eight beats and not halfway) is a slow song's bars
/// of four counted in eighths; in cycles of six, chords held for six beats are a bar of four
/// triplet-feel beats counted in their two-thirds. None for fewer than two cycles and a beat,
/// a cycle out of range, or no change.
std::optional<ChordRhythm> chordRhythm(std::span<const ChromaVector> beats, std::size_t places);

/// How much the harmony changes at `at` (a position in `frames`, values; a frame's profile
/// each): the distance (chromaDistance) of the mean profile of the `halfValues` values before it
/// from that of those after it, averaged over `at` and its repeats every `cycleValues` back (a
/// bar) that lie inside `frames`. Where chords change on the beat, it peaks there. None when no
/// repeat fits.
std::optional<double> harmonyChange(std::span<const ChromaVector> frames, double at, double cycleValues,
                                    double halfValues);

}  // namespace ostinel
