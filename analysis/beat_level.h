#pragma once
// The level the music's beat is felt at, among the relatives of an estimated tempo.
//
// Threads: pure free function; any thread.

#include <span>

namespace ostinel {

/// Of `bpm` (an estimate of `env`, values at `fps` per second) and its relatives half, two
/// thirds and three halves of it, the tempo the beat is felt at, BPM: the one whose beats, two
/// and four beats the envelope repeats at most, weighed by how common such a tempo is in music
/// (slow songs not doubled, swung eighths and triplet feels not taken as the beat). `bpm` itself
/// when the envelope is flat or too short.
double beatLevel(std::span<const float> env, double fps, double bpm);

}  // namespace ostinel
