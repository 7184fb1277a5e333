// Beat-tracking figures on the generated material: F-measure (±70 ms, first 5 s skipped), median
// error of matched beats and time from the music's start to four correct beats running.
// Usage: beat_score [--start BPM|music] [--list] [NAME-SUBSTRING]  (--list: every beat placed)
// The follower starts at 128 BPM as `ostinel --test` does, or with `--start music` at the piece's
// first tempo (folded into its range): the tracker's own figures, without the follower's search.

#include <cstdio>
#include <string>

#include "analysis/tempo_estimate.h"
#include "bench/beat_scoring.h"
#include "common/number_text.h"
#include "common/tempo_rules.h"
#include "tracking/follower.h"

int main(int argc, char** argv) {
  double startBpm = ostinel::defaultTempoBpm;  // as `ostinel --test`
  bool startAtMusic = false;
  bool list = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--list") {
      list = true;
    } else if (a == "--start" && i + 1 < argc && std::string(argv[i + 1]) == "music") {
      startAtMusic = true;
      ++i;
    } else if (a == "--start" && i + 1 < argc) {
      const auto bpm = ostinel::parseWholeDouble(argv[++i]);
      if (!bpm) return 2;
      startBpm = *bpm;
    } else {
      only = a;
    }
  }
  std::printf("%-22s %6s %7s %7s %7s %7s %6s\n", "material", "F", "med_ms", "bias_ms", "lock_s", "placed", "truth");
  const auto row = [](const std::string& name, const ostinel::BeatScore& s) {
    std::printf("%-22s %6.3f %7.1f %7.1f %7s %7d %6d\n", name.c_str(), s.fMeasure, s.medianErrorMs, s.biasMs,
                s.lockSec ? ostinel::formatFixed(*s.lockSec, 2).c_str() : "never", s.placed, s.truth);
  };
  for (const auto& recipe : ostinel::beatMaterialList()) {
    if (!only.empty() && recipe.name.find(only) == std::string::npos) continue;
    const ostinel::Material m = ostinel::renderMaterial(recipe);
    const double first = ostinel::fold(recipe.sections.front().bpm, ostinel::Follower::defaultLoBpm);
    const auto placed = ostinel::trackMaterial(m, startAtMusic ? first : startBpm);
    const ostinel::BeatScore s = ostinel::scoreBeats(placed, m.beats, m.musicStartSec);
    row(recipe.name, s);
    // Below the follower's range the tempo followed, and so the grid, is twice the music's.
    if (recipe.sections.front().bpm < ostinel::Follower::defaultLoBpm) {
      row(recipe.name + " x2", ostinel::scoreBeats(placed, ostinel::doubledBeats(m.beats), m.musicStartSec));
    }
    if (list) {
      for (const auto& b : placed) std::printf("  %.3f %d\n", b.timeSec, b.placeInBar);
    }
  }
  return 0;
}
