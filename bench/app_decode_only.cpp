// Decode-only pass for the offline benchmark: reads channel 0 of a file the way `--test` does,
// without analysing it, and prints the frame count and rate.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "offline/audio_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: ostinel_decode_bench FILE\n");
    return 2;
  }
  auto opened = ostinel::AudioFile::open(argv[1]);
  if (!opened.file) {
    std::fprintf(stderr, "can't read %s: %s\n", argv[1], opened.error.c_str());
    return 1;
  }
  std::vector<float> chunk;
  std::int64_t frames = 0;
  double sum = 0;  // keeps the samples observable
  while (opened.file->read(chunk) == ostinel::AudioFile::Read::data) {
    frames += static_cast<std::int64_t>(chunk.size());
    sum += static_cast<double>(chunk.front());
  }
  std::printf("%lld frames at %d Hz (%.1f s) checksum %.3f\n", static_cast<long long>(frames),
              opened.file->sampleRate(), static_cast<double>(frames) / opened.file->sampleRate(), sum);
  return 0;
}
