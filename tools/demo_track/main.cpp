// Writes the demo track: a deterministic drum groove that changes tempo once; or, with
// --accented, a steady groove whose bar's 1 is the loudest kick (for checking the bar's place).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/demo_track/groove.h"
#include "tools/demo_track/wav.h"

namespace {

int usage(bool asked) {
  std::fprintf(asked ? stdout : stderr,
               "Usage: ostinel_demo_track [--accented BPM BARS] OUT.wav\n"
               "Writes about a minute of drums at 44.1 kHz: 124 BPM, a breakdown, 128 BPM.\n"
               "With --accented: BARS bars at BPM from the first sample, the 1's kick twice as loud.\n");
  return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int rate = 44100;
  std::vector<float> samples;
  std::string out;
  if (argc == 2 && std::string(argv[1]) == "--help") return usage(true);
  if (argc == 2) {
    out = argv[1];
    samples = ostinel::synthesizeDemoTrack(rate);
  } else if (argc == 5 && std::string(argv[1]) == "--accented") {
    char* bpmEnd = nullptr;
    char* barsEnd = nullptr;
    const double bpm = std::strtod(argv[2], &bpmEnd);
    const long bars = std::strtol(argv[3], &barsEnd, 10);
    if (*bpmEnd != '\0' || *barsEnd != '\0' || !(bpm >= 40 && bpm <= 300) || bars < 1 || bars > 10000)
      return usage(false);
    out = argv[4];
    samples = ostinel::synthesizeAccentedGroove(bpm, static_cast<int>(bars), rate);
  } else {
    return usage(false);
  }
  if (!ostinel::writeWav(out, samples, 1, rate)) {
    std::fprintf(stderr, "ostinel_demo_track: can't write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
