#pragma once
// Deterministic drum-groove synthesis for the demo track and for test fixtures.

#include <span>
#include <vector>

namespace ostinel {

/// A stretch of the groove: `bars` bars of 4/4 at `bpm`; drums, or a soft pad (a breakdown).
struct GrooveSection {
  double bars = 0;
  double bpm = 120;
  bool drums = true;
};

/// Renders the sections one after another as mono samples at `rateHz` (kick on every beat,
/// snare on 2 and 4, hats on the eighths). The same arguments always give the same samples.
std::vector<float> synthesizeGroove(std::span<const GrooveSection> sections, int rateHz);

/// `bars` bars of 4/4 at `bpm` from sample 0, mono at `rateHz`, whose bar's 1 is marked by the
/// kick alone: a kick on every beat, the 1's twice as loud, a snare on 2 and 4, hats on the eighths.
std::vector<float> synthesizeAccentedGroove(double bpm, int bars, int rateHz);

/// The demo track: about a minute at 124 BPM, a short breakdown, then 128 BPM.
std::vector<float> synthesizeDemoTrack(int rateHz);

}  // namespace ostinel
