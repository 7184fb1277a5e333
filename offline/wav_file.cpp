#include "offline/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace ostinel {
namespace {

enum class Encoding { u8, s16, s24, s32, f32, f64 };

// The FFmpeg path converts through swresample, which takes at most 64 channels (FFmpeg's PCM
// decoders at most 512): more are left to that path and its refusal.
constexpr int maxChannelCount = 64;

struct Layout {
  Encoding encoding = Encoding::s16;
  int channels = 0;
  int rate = 0;
  std::size_t frameBytes = 0;
  std::uint64_t dataOffset = 0;
  std::uint64_t dataBytes = 0;
};

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
constexpr std::uint32_t tag(const char (&t)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[3])) << 24;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Reads exactly n bytes at `at`; false on a short read or an error.
bool readAt(int fd, std::uint64_t at, void* to, std::size_t n) {
  auto* p = static_cast<unsigned char*>(to);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    at += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// The format chunk, when it describes samples read here exactly as FFmpeg reads them: no codec
// data, no container wider than the valid bits, one frame = channels × sample size.
bool parseFormat(const unsigned char* f, std::uint32_t size, Layout& out) {
  if (size < 16) return false;
  std::uint16_t format = le16(f);
  const int channels = le16(f + 2);
  const std::uint32_t rate = le32(f + 4);
  const int blockAlign = le16(f + 12);
  const int bits = le16(f + 14);
  std::uint32_t extra = 0;  // codec data after the base structure
  if (size >= 18) extra = std::min<std::uint32_t>(le16(f + 16), size - 18);
  if (format == 0xFFFE) {
    if (extra < 22) return false;
    const int valid = le16(f + 18);
    static constexpr std::array<unsigned char, 12> guidTail = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                               0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // The sub-format GUID: the format code, then the standard media-subtype tail.
    if ((valid != 0 && valid != bits) || le16(f + 26) != 0 ||
        std::memcmp(f + 28, guidTail.data(), guidTail.size()) != 0) {
      return false;
    }
    format = le16(f + 24);
    extra -= 22;
  }
  if (extra != 0 || channels < 1 || channels > maxChannelCount || rate < 1 || rate > 0x7fffffff) return false;
  if (format == 1 && bits == 8)
    out.encoding = Encoding::u8;
  else if (format == 1 && bits == 16)
    out.encoding = Encoding::s16;
  else if (format == 1 && bits == 24)
    out.encoding = Encoding::s24;
  else if (format == 1 && bits == 32)
    out.encoding = Encoding::s32;
  else if (format == 3 && bits == 32)
    out.encoding = Encoding::f32;
  else if (format == 3 && bits == 64)
    out.encoding = Encoding::f64;
  else
    return false;
  out.channels = channels;
  out.rate = static_cast<int>(rate);
  out.frameBytes = static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8);
  return static_cast<std::size_t>(blockAlign) == out.frameBytes;
}

// IEC 61937 sync words (compressed audio carried as 16-bit PCM), in either byte order.
bool hasBurstSync(const std::vector<unsigned char>& b) {
  for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
    if ((b[i] == 0x72 && b[i + 1] == 0xF8 && b[i + 2] == 0x1F && b[i + 3] == 0x4E) ||
        (b[i] == 0xF8 && b[i + 1] == 0x72 && b[i + 2] == 0x4E && b[i + 3] == 0x1F)) {
      return true;
    }
  }
  return false;
}

// Walks the chunks the way FFmpeg's WAV demuxer does and accepts only the plain case.
bool parse(int fd, std::uint64_t fileSize, Layout& out) {
  unsigned char head[12];
  if (!readAt(fd, 0, head, sizeof head) || le32(head) != tag("RIFF") || le32(head + 8) != tag("WAVE")) {
    return false;
  }
  bool haveFormat = false;
  int dataChunks = 0;
  std::uint64_t pos = 12;
  while (pos + 8 <= fileSize) {
    unsigned char ch[8];
    if (!readAt(fd, pos, ch, sizeof ch)) return false;
    const std::uint32_t id = le32(ch);
    const std::uint32_t size = le32(ch + 4);
    const std::uint64_t body = pos + 8;
    if (id == tag("fmt ") && !haveFormat) {
      std::array<unsigned char, 40> f{};
      const std::size_t n = std::min<std::size_t>(size, f.size());
      if (size > f.size() || body + n > fileSize || !readAt(fd, body, f.data(), n) ||
          !parseFormat(f.data(), size, out)) {
        return false;
      }
      haveFormat = true;
    } else if (id == tag("data")) {
      // Empty, open-ended or cut short: FFmpeg reads on to the end of the file.
      if (size == 0 || size == 0xFFFFFFFF || body + size > fileSize) return false;
      out.dataOffset = body;
      out.dataBytes = size;
      ++dataChunks;
    } else if (id == tag("LIST") ? size < 4 : (id == tag("bext") || id == tag("SMV0") || id == tag("XMA2"))) {
      return false;
    }
    const std::uint64_t nextChunk = body + size;
    if (nextChunk >= fileSize) break;
    pos = nextChunk + (nextChunk & 1);
  }
  if (!haveFormat || dataChunks != 1 || out.dataBytes % out.frameBytes != 0) return false;
  if (out.encoding != Encoding::f32 && out.encoding != Encoding::f64) {
    std::vector<unsigned char> start(std::min<std::uint64_t>(out.dataBytes, 1 << 16));
    if (!readAt(fd, out.dataOffset, start.data(), start.size()) || hasBurstSync(start)) return false;
  }
  return true;
}

template <typename T>
T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Channel 0 of `frames` frames as FFmpeg converts it to float: integers scaled by a power of two
// in single precision (24-bit samples widened to 32 bits first), doubles rounded once.
void toFloat(Encoding e, const unsigned char* in, std::size_t stride, std::size_t frames, float* out) {
  switch (e) {
    case Encoding::u8:
      for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(static_cast<int>(in[i * stride]) - 0x80) * (1.0f / (1 << 7));
      break;
    case Encoding::s16:
      for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(load<std::int16_t>(in + i * stride)) * (1.0f / (1 << 15));
      break;
    case Encoding::s24:
      for (std::size_t i = 0; i < frames; ++i) {
        const unsigned char* p = in + i * stride;
        const auto wide =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                      static_cast<std::uint32_t>(p[2]) << 24);
        out[i] = static_cast<float>(wide) * (1.0f / 2147483648.0f);
      }
      break;
    case Encoding::s32:
      for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(load<std::int32_t>(in + i * stride)) * (1.0f / 2147483648.0f);
      break;
    case Encoding::f32:
      for (std::size_t i = 0; i < frames; ++i) out[i] = load<float>(in + i * stride);
      break;
    case Encoding::f64:
      for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(load<double>(in + i * stride));
      break;
  }
}

class PlainWav final : public AudioFile {
 public:
  PlainWav(int fd, const Layout& layout, InputChannel channel)
      : fd_(fd), layout_(layout), channel_(channel), peaks_(static_cast<std::size_t>(layout.channels)) {}
  int sampleRate() const override { return layout_.rate; }
  int channels() const override { return layout_.channels; }
  const std::string& error() const override { return error_; }
  std::span<const float> channelPeaks() const override { return peaks_; }

  Read read(std::vector<float>& out) override {
    const std::uint64_t left = layout_.dataBytes - done_;
    if (left == 0) {
      out.clear();
      return Read::end;
    }
    // Large reads: the file is read once, sequentially, in few system calls; small enough to
    // stay in the cache on the way to the float samples.
    constexpr std::size_t chunkBytes = 1 << 18;
    const std::size_t frames = static_cast<std::size_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(left, chunkBytes) / layout_.frameBytes));
    const std::size_t bytes = frames * layout_.frameBytes;
    bytes_.resize(bytes);
    errno = 0;
    if (!readAt(fd_.get(), layout_.dataOffset + done_, bytes_.data(), bytes)) {
      done_ = layout_.dataBytes;
      out.clear();
      if (errno == 0) return Read::end;  // the file was cut while being read
      error_ = std::strerror(errno);
      return Read::damaged;
    }
    done_ += bytes;
    out.clear();
    const auto channels = static_cast<std::size_t>(layout_.channels);
    const std::size_t sampleBytes = layout_.frameBytes / channels;
    // Every channel is converted: the silent-channel watch looks at all of them.
    planes_.resize(frames * channels);  // the same size chunk after chunk: no new memory
    planePtrs_.resize(channels);
    for (std::size_t c = 0; c < channels; ++c) {
      toFloat(layout_.encoding, bytes_.data() + c * sampleBytes, layout_.frameBytes, frames,
              planes_.data() + c * frames);
      planePtrs_[c] = planes_.data() + c * frames;
    }
    takePlanar(channel_, planePtrs_, frames, out, peaks_);
    return out.empty() ? Read::end : Read::data;
  }

 private:
  Fd fd_;
  Layout layout_;
  InputChannel channel_;
  std::vector<float> peaks_;
  std::vector<float> planes_;  // every channel of the chunk, one after the other
  std::vector<const float*> planePtrs_;
  std::uint64_t done_ = 0;  // data bytes read
  std::vector<unsigned char> bytes_;
  std::string error_;
};

}  // namespace

std::unique_ptr<AudioFile> openPlainWav(const std::string& path, InputChannel channel) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  Fd guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  Layout layout;
  if (!parse(fd, static_cast<std::uint64_t>(st.st_size), layout)) return nullptr;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<PlainWav>(guard.release(), layout, channel);
}

}  // namespace ostinel
