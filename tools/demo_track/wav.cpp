/*
 * Writes float samples as a WAV file: a 44-byte header, then the data. The sizes are known up
 * front, so the header is final when written and needs no seek back. Arguments and size are
 * checked before the file is opened, so a refused call leaves an existing file as it was. A write
 * that fails later can leave a partial file.
 */
#include "tools/demo_track/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace ostinel {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Lowest byte first on any host: 0x1234 in 2 bytes becomes 0x34, 0x12.
void putLe(std::vector<unsigned char>& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xffu));
}

}  // namespace

bool writeWav(const std::string& path, std::span<const float> interleaved, int channels, int rateHz,
              WavEncoding encoding) {
  if (channels <= 0 || rateHz <= 0 || interleaved.size() % static_cast<std::size_t>(channels)) {
    return false;
  }
  const std::uint32_t bytesPer = encoding == WavEncoding::pcm16 ? 2u : 4u;
  const std::uint64_t dataBytes = interleaved.size() * bytesPer;
  // The RIFF size field has 32 bits and counts 36 header bytes besides the data.
  if (dataBytes > 0xffffffffu - 36u) return false;
  const auto ch = static_cast<std::uint32_t>(channels);
  const auto rate = static_cast<std::uint32_t>(rateHz);

  std::vector<unsigned char> head;
  head.insert(head.end(), {'R', 'I', 'F', 'F'});
  putLe(head, static_cast<std::uint32_t>(36u + dataBytes), 4);
  head.insert(head.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  putLe(head, 16, 4);
  putLe(head, encoding == WavEncoding::pcm16 ? 1u : 3u, 2);  // PCM or IEEE float
  putLe(head, ch, 2);
  putLe(head, rate, 4);
  // Bytes per second, then bytes per frame: 88200 and 2 for mono 16-bit at 44100 Hz.
  putLe(head, rate * ch * bytesPer, 4);
  putLe(head, ch * bytesPer, 2);
  putLe(head, bytesPer * 8, 2);
  head.insert(head.end(), {'d', 'a', 't', 'a'});
  putLe(head, static_cast<std::uint32_t>(dataBytes), 4);

  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  if (std::fwrite(head.data(), 1, head.size(), f.get()) != head.size()) return false;

  std::vector<unsigned char> buf;
  constexpr std::size_t chunk = 1 << 15;
  // Chunks count samples, not frames; a frame split between two chunks still lands contiguously in
  // the file.
  for (std::size_t i = 0; i < interleaved.size(); i += chunk) {
    buf.clear();
    const std::size_t end = std::min(interleaved.size(), i + chunk);
    for (std::size_t k = i; k < end; ++k) {
      const float x = interleaved[k];
      if (encoding == WavEncoding::pcm16) {
        const float c = std::clamp(x, -1.0f, 1.0f);
        // Full scale maps to 32767 and -32767, so -32768 never occurs.
        const auto v = static_cast<std::int16_t>(std::lround(c * 32767.0f));
        putLe(buf, static_cast<std::uint16_t>(v), 2);
      } else {
        std::uint32_t bits = 0;
        static_assert(sizeof bits == sizeof x);
        std::memcpy(&bits, &x, sizeof bits);
        putLe(buf, bits, 4);
      }
    }
    if (std::fwrite(buf.data(), 1, buf.size(), f.get()) != buf.size()) return false;
  }
  // The closer discards fclose's result, so buffered data is flushed here, where a failure can
  // still be returned.
  return std::fflush(f.get()) == 0;
}

}  // namespace ostinel
