// Writes the beat-tracking material: NAME.wav and NAME.beats.txt ("time place" lines) per piece.

#include <cstdio>
#include <fstream>
#include <string>

#include "tools/beat_material/beat_material.h"
#include "tools/demo_track/wav.h"

// Exits with 0 when all is written or help was asked for, 1 at the first piece that can't be
// written, leaving earlier files in place, and 2 on a wrong argument count. OUTDIR must already
// exist, as opening a file creates no directory.
int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fprintf(argc == 2 ? stdout : stderr,
                 "Usage: ostinel_beat_material OUTDIR\n"
                 "Writes each piece of the beat material as NAME.wav with its true beats in\n"
                 "NAME.beats.txt (seconds with 3 decimals, a blank, the place in the bar 1-4).\n");
    return argc == 2 ? 0 : 2;
  }
  const std::string dir = argv[1];
  for (const auto& recipe : ostinel::beatMaterialList()) {
    const ostinel::Material m = ostinel::renderMaterial(recipe);
    const std::string stem = dir + "/" + recipe.name;
    std::ofstream beats(stem + ".beats.txt", std::ios::binary);
    beats << ostinel::beatsText(m.beats);
    // Forces buffered text out now, so that a failed write shows in the check of beats below.
    beats.flush();
    if (!ostinel::writeWav(stem + ".wav", m.samples, 1, recipe.rateHz) || !beats) {
      std::fprintf(stderr, "ostinel_beat_material: can't write %s\n", stem.c_str());
      return 1;
    }
  }
  return 0;
}
