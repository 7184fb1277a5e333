#pragma once
// Generated beat-tracking material: drum pieces whose true beats and bar places are known.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostinel {

/// A true beat: seconds from the start of the file and its place in the bar (1-4).
struct TrueBeat {
  double timeSec = 0;
  int place = 1;
  bool operator==(const TrueBeat&) const = default;
};

/// What a piece's drums play.
enum class DrumPattern {
  straight,    ///< kick on every beat, snare on 2 and 4, hats on the eighths
  swing,       ///< kick on 1 and 3, snare on 2 and 4, hats on the beats and on swung off-beats
  syncopated,  ///< kick on 1, the last sixteenth of 2 and the off-beat of 3; snare 2 and 4
  none,        ///< no drums: a pad (a breakdown)
};

/// A stretch of a piece: `bars` bars of 4/4 at `bpm`, and `extraBeats` more (a drop off the grid).
struct MaterialSection {
  int bars = 0;
  double bpm = 120;
  DrumPattern pattern = DrumPattern::straight;
  double extraBeats = 0;
};

/// A piece: sections after a silent lead-in, optionally with noise and a reverb-like smear.
struct MaterialRecipe {
  std::string name;    ///< file-name stem, e.g. "straight124_44k"
  int rateHz = 44100;  ///< sample rate, Hz
  std::vector<MaterialSection> sections;
  bool noisy = false;  ///< white noise and a reverb tail mixed in
};

/// A rendered piece: mono samples and the true beats, every beat of every section (the beats
/// run on through a breakdown, as the music's bars do).
struct Material {
  MaterialRecipe recipe;
  std::vector<float> samples;
  std::vector<TrueBeat> beats;
  double musicStartSec = 0;         ///< first sound (and first beat), s
  std::optional<double> dropSec;    ///< drums back after a breakdown, s
  std::optional<double> changeSec;  ///< first beat at a new tempo, s
};

/// Silence before the music starts, seconds (not a whole number of envelope frames).
inline constexpr double materialLeadInSec = 0.3137;

/// The material the beat tracker is measured on: straight 4/4 at 90, 124, 128, 140 and
/// 174 BPM, swing, syncopation, a breakdown and drop (on the grid, and half a beat off it), a
/// tempo change, noise with reverb; each at 44.1 and 48 kHz.
std::vector<MaterialRecipe> beatMaterialList();

/// Renders `recipe`; the same recipe always gives the same samples.
Material renderMaterial(const MaterialRecipe& recipe);

/// The beats as text, one "time place" line each (time in seconds with 3 decimals).
std::string beatsText(std::span<const TrueBeat> beats);

/// Parses beatsText's format; none when a line is malformed.
std::optional<std::vector<TrueBeat>> parseBeatsText(const std::string& text);

}  // namespace ostinel
