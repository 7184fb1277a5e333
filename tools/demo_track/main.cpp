// Writes the demo track: a deterministic drum groove that changes tempo once.

#include <cstdio>
#include <string>

#include "tools/demo_track/groove.h"
#include "tools/demo_track/wav.h"

// Exits with 0 after help or a written file, 1 when writing fails and 2 on a wrong argument count.
int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fprintf(argc == 2 ? stdout : stderr,
                 "Usage: ostinel_demo_track OUT.wav\n"
                 "Writes about a minute of drums at 44.1 kHz: 124 BPM, a breakdown, 128 BPM.\n");
    return argc == 2 ? 0 : 2;
  }
  constexpr int rate = 44100;
  const auto samples = ostinel::synthesizeDemoTrack(rate);
  // One channel; the default encoding makes it 16-bit PCM.
  if (!ostinel::writeWav(argv[1], samples, 1, rate)) {
    std::fprintf(stderr, "ostinel_demo_track: can't write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
