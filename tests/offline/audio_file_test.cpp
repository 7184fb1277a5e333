/*
 * Tests how audio files of many kinds are opened and decoded to one channel of float samples. Most
 * cases generate a signal, write or convert it inside a temporary directory, open the result
 * through AudioFile::open and drain it with readAll. Plain WAV files can be read directly while
 * others go through a loadable FFmpeg module, so viaFfmpeg calls that module by itself and gives
 * the reference the direct reader must match. Other cases cover unreadable, damaged and empty
 * input, and a module or entry that can't be found. The conversion cases need the ffmpeg
 * command-line tool, and random bytes come from fixed seeds so that a failure repeats.
 */
#include "offline/audio_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/module.h"
#include "offline/wav_file.h"
#include "tests/offline/fixtures.h"

namespace ostinel {
namespace {

using test::TempDir;

// Everything one file gave before it stopped, and how it stopped. A default value looks like an
// empty file that ended normally.
struct Decoded {
  std::vector<float> samples;
  AudioFile::Read last = AudioFile::Read::end;
};

// Drains the file until a read returns anything but data, and keeps that last result so callers
// can tell a normal end from damage. It also checks the contract of read on the way: a chunk
// reported as data is never empty, and the chunk left by the final read is empty. The checks are
// EXPECT because ASSERT can't be used in a function that returns a value.
Decoded readAll(AudioFile& file) {
  Decoded d;
  std::vector<float> chunk;
  while ((d.last = file.read(chunk)) == AudioFile::Read::data) {
    EXPECT_FALSE(chunk.empty());
    d.samples.insert(d.samples.end(), chunk.begin(), chunk.end());
  }
  EXPECT_TRUE(chunk.empty());
  return d;
}

// Root mean square over the half-open range from `from` to `to`. The range must lie inside `v` and
// must not be empty, since an empty one divides zero by zero.
double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double s = 0;
  for (std::size_t i = from; i < to; ++i) s += static_cast<double>(v[i]) * v[i];
  return std::sqrt(s / static_cast<double>(to - from));
}

// The temporary stream is closed at the end of the statement, so the bytes are on file before the
// caller opens the path. Taking a std::string lets the content hold zero bytes.
void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(AudioFile, WavGivesChannelZeroExactlyForAnyChannelCount) {
  TempDir dir;
  const int rate = 44100;
  const auto first = test::sine(1.5, 440, rate);
  const auto other = test::sine(1.5, 1000, rate);
  for (int channels : {1, 2, 3, 6}) {
    // Every channel starts as the 1000 Hz tone and channel 0 is then replaced by the 440 Hz one,
    // so a mix or a wrong channel can't pass. With one channel only the 440 Hz tone remains.
    std::vector<std::vector<float>> ch(static_cast<std::size_t>(channels), other);
    ch[0] = first;
    const std::string path = dir.file(std::to_string(channels) + "ch.wav");
    ASSERT_TRUE(writeWav(path, test::interleave(ch), channels, rate));
    auto opened = AudioFile::open(path);
    ASSERT_TRUE(opened.file) << opened.error;
    EXPECT_EQ(opened.file->sampleRate(), rate);
    EXPECT_EQ(opened.file->channels(), channels);
    const Decoded d = readAll(*opened.file);
    EXPECT_EQ(d.last, AudioFile::Read::end);
    ASSERT_EQ(d.samples.size(), first.size()) << channels;
    double worst = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
      worst = std::max(worst, std::abs(static_cast<double>(d.samples[i] - first[i])));
    }
    // 2/32768 is about 0.00006, two steps of a 16-bit sample: enough for rounding on the way out
    // and back, far too little for any trace of the other tone.
    EXPECT_LT(worst, 2.0 / 32768) << channels << " channels";
  }
}

TEST(AudioFile, FloatWavIsBitExact) {
  TempDir dir;
  const auto s = test::sine(0.5, 330, 96000);
  const std::string path = dir.file("f.wav");
  ASSERT_TRUE(writeWav(path, s, 1, 96000, WavEncoding::float32));
  auto opened = AudioFile::open(path);
  ASSERT_TRUE(opened.file) << opened.error;
  EXPECT_EQ(opened.file->sampleRate(), 96000);
  // Vector equality covers the length as well as each value, with no tolerance.
  EXPECT_EQ(readAll(*opened.file).samples, s);
}

TEST(AudioFile, EveryListedFormatDecodesAtItsOwnRateAndLength) {
  struct Case {
    const char* ext;
    const char* args;
    int sourceRate;
    int wantRate;
    long tolerance;  // frames of encoder padding allowed at the end
  };
  // Empty arguments leave the choice of encoder to ffmpeg, which goes by the output's extension.
  // The two opus rows share one output name; the second overwrites the first because ffmpegConvert
  // passes -y.
  const Case cases[] = {
      {"wav", "-c:a pcm_s24le", 48000, 48000, 0},
      {"aiff", "", 44100, 44100, 0},
      {"flac", "", 96000, 96000, 0},
      {"mp3", "-c:a libmp3lame -b:a 192k", 44100, 44100, 1152},
      {"m4a", "-c:a aac -b:a 160k", 48000, 48000, 1100},
      {"ogg", "-c:a libvorbis -q:a 5", 44100, 44100, 1024},
      {"opus", "-c:a libopus -b:a 128k", 48000, 48000, 1000},
      {"opus", "-c:a libopus -b:a 128k", 44100, 48000, 1000},  // Opus always decodes at 48 kHz
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " from " + std::to_string(c.sourceRate) + " Hz");
    // Left a tone, right silent: a down-mix would halve the level.
    const double seconds = 2.0;
    const auto left = test::sine(seconds, 440, c.sourceRate);
    const std::vector<float> right(left.size(), 0.0f);
    const std::string src = dir.file("src.wav");
    ASSERT_TRUE(writeWav(src, test::interleave({left, right}), 2, c.sourceRate));
    const std::string path = dir.file(std::string("coded.") + c.ext);
    ASSERT_TRUE(test::ffmpegConvert(src, path, c.args, dir));

    auto opened = AudioFile::open(path);
    ASSERT_TRUE(opened.file) << opened.error;
    EXPECT_EQ(opened.file->sampleRate(), c.wantRate);
    EXPECT_EQ(opened.file->channels(), 2);
    const Decoded d = readAll(*opened.file);
    EXPECT_EQ(d.last, AudioFile::Read::end);
    // The expected length is counted at the decoded rate, not the source's. For opus from 44100 Hz
    // that is 2.0 * 48000 = 96000 frames, although the source held 88200.
    const auto want = static_cast<long>(std::lround(seconds * c.wantRate));
    const auto got = static_cast<long>(d.samples.size());
    // Only a file whose rate changed may come up short, by two frames for the resampler's
    // rounding. Opus from 44100 Hz may thus give 95998 to 97000 frames, and m4a 96000 to 97100.
    EXPECT_GE(got, want - (c.wantRate == c.sourceRate ? 0 : 2)) << "frames";
    EXPECT_LE(got, want + c.tolerance) << "frames";
    // The length checks don't stop the test, so a decode of under a second gets here; its level
    // would mean little, and an empty one would make rms divide by zero.
    if (got < c.wantRate) continue;
    // The middle half avoids codec effects at both ends: of 96000 frames, 24000 up to 72000. A
    // sine of amplitude 0.5 has an RMS of about 0.354; a down-mix with the silent channel would
    // give about 0.177, well outside the 0.02 allowed.
    const double level = rms(d.samples, d.samples.size() / 4, d.samples.size() * 3 / 4);
    EXPECT_NEAR(level, 0.5 / std::sqrt(2.0), 0.02);
  }
}

TEST(AudioFile, RefusesWhatIsNotReadableAudio) {
  TempDir dir;
  ASSERT_TRUE(writeWav(dir.file("ok.wav"), test::sine(1, 440, 44100), 1, 44100));
  const std::string wav = test::readFile(dir.file("ok.wav"));

  std::filesystem::create_directory(dir.file("folder.wav"));
  writeBytes(dir.file("empty.wav"), "");
  writeBytes(dir.file("notes.txt"), "these are not the samples you are looking for\n");
  std::mt19937 gen(7);
  std::string noise(65536, '\0');
  for (char& ch : noise) ch = static_cast<char>(gen() & 0xff);
  writeBytes(dir.file("noise.mp3"), noise);
  // Thirty bytes end inside the byte-rate field, so the format description itself is incomplete
  // and there is no audio at all.
  writeBytes(dir.file("head.wav"), wav.substr(0, 30));
  std::string zeroRate = wav;
  for (int i = 24; i < 32; ++i) zeroRate[static_cast<std::size_t>(i)] = '\0';  // rate, byte rate
  writeBytes(dir.file("zero-rate.wav"), zeroRate);
  // A list naming another file: the reader must not follow it.
  writeBytes(dir.file("list.ffconcat"), "ffconcat version 1.0\nfile ok.wav\n");
  // A failed ffmpeg run must stop the test here: without the picture, the refusal below would pass
  // merely because the file is missing.
  ASSERT_EQ(test::run("ffmpeg -nostdin -loglevel error -f lavfi -i color=c=red:s=32x32:d=1 "
                      "-frames:v 1 " +
                          test::shellQuote(dir.file("picture.png")),
                      dir)
                .status,
            0);
  ASSERT_EQ(test::run("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=s=64x48:d=1 "
                      "-c:v ffv1 " +
                          test::shellQuote(dir.file("video-only.mkv")),
                      dir)
                .status,
            0);

  // missing.wav is never created. ok.wav does exist beside list.ffconcat, so a reader that
  // followed the list would open successfully and fail this check.
  for (const std::string name : {"missing.wav", "folder.wav", "empty.wav", "notes.txt", "noise.mp3", "head.wav",
                                 "zero-rate.wav", "list.ffconcat", "picture.png", "video-only.mkv"}) {
    auto opened = AudioFile::open(dir.file(name));
    EXPECT_FALSE(opened.file) << name;
    EXPECT_FALSE(opened.error.empty()) << name;
  }
  // Names that look like addresses are files like any other.
  for (const std::string name : {"http://127.0.0.1:9/a.wav", "pipe:0", "data:,abc"}) {
    EXPECT_FALSE(AudioFile::open(name).file) << name;
  }
  // The counterpart to the names above: a colon in the name of a file that exists must not stop it
  // from opening.
  std::filesystem::copy_file(dir.file("ok.wav"), dir.file("take:1.wav"));
  EXPECT_TRUE(AudioFile::open(dir.file("take:1.wav")).file);
}

// A header with no samples is valid audio: the rate is still reported and the first read already
// finishes.
TEST(AudioFile, EmptyAudioOpensAndEndsAtOnce) {
  TempDir dir;
  ASSERT_TRUE(writeWav(dir.file("silence.wav"), {}, 1, 22050));
  auto opened = AudioFile::open(dir.file("silence.wav"));
  ASSERT_TRUE(opened.file) << opened.error;
  EXPECT_EQ(opened.file->sampleRate(), 22050);
  EXPECT_TRUE(readAll(*opened.file).samples.empty());
}

TEST(AudioFile, TruncatedOrDamagedFilesAreReadUpToTheDamage) {
  TempDir dir;
  const int rate = 44100;
  const auto src = test::groove(8, 120, rate);
  ASSERT_TRUE(writeWav(dir.file("src.wav"), src, 1, rate));
  for (const std::string ext : {"wav", "flac", "mp3", "m4a", "ogg", "opus", "aiff"}) {
    const std::string coded = dir.file("coded." + ext);
    if (ext == "wav") {
      std::filesystem::copy_file(dir.file("src.wav"), coded);
    } else {
      // An M4A with its index at the end is unreadable once cut: put the index first.
      const std::string args = ext == "m4a" ? "-movflags +faststart" : "";
      ASSERT_TRUE(test::ffmpegConvert(dir.file("src.wav"), coded, args, dir)) << ext;
    }
    const std::string bytes = test::readFile(coded);
    const std::size_t mid = bytes.size() / 2;
    std::string damaged = bytes;
    std::mt19937 gen(11);
    // Overwrites up to 4096 bytes from the middle and keeps the file's length, so intact data
    // follows the damage wherever the file is long enough. The generator is seeded anew for each
    // format.
    for (std::size_t i = mid; i < mid + 4096 && i < damaged.size(); ++i) {
      damaged[i] = static_cast<char>(gen() & 0xff);
    }
    writeBytes(dir.file("cut." + ext), bytes.substr(0, mid));
    writeBytes(dir.file("damaged." + ext), damaged);
    for (const std::string kind : {"cut.", "damaged."}) {
      SCOPED_TRACE(kind + ext);
      auto opened = AudioFile::open(dir.file(kind + ext));
      // Opening must succeed for both kinds, since the start of the file is intact; the fault may
      // only show while reading.
      ASSERT_TRUE(opened.file) << opened.error;
      const Decoded d = readAll(*opened.file);
      const double seconds = static_cast<double>(d.samples.size()) / opened.file->sampleRate();
      // Half the bytes of 8 seconds is roughly 4 seconds, hence 3 to 5 for a cut file. A damaged
      // one may stop at the damage or carry on to the end, so its bounds are wide.
      EXPECT_GT(seconds, kind == "cut." ? 3.0 : 1.0);
      EXPECT_LT(seconds, kind == "cut." ? 5.0 : 8.1);
      // Both ways of ending are accepted, but one reported as damage must come with a message.
      if (d.last == AudioFile::Read::damaged) {
        EXPECT_FALSE(opened.file->error().empty());
      }
    }
  }
}

// Channel 0 as the FFmpeg module decodes it, bypassing the direct WAV reader.
Decoded viaFfmpeg(const std::string& path) {
  std::string error;
  // The symbol arrives without its type, so OpenWithFfmpeg must match the signature of the
  // module's entry; the compiler can't check this cast.
  auto* open = reinterpret_cast<OpenWithFfmpeg>(moduleSymbol(ffmpegModuleName, openWithFfmpegSymbol, error));
  EXPECT_TRUE(open) << error;
  // EXPECT records the failure but goes on, so a null entry has to be caught before the call.
  if (!open) return {};
  // The caller owns what the entry returns, and the unique_ptr deletes it.
  std::unique_ptr<AudioFile> file(open(path.c_str(), 1, &error));
  EXPECT_TRUE(file) << error;
  return file ? readAll(*file) : Decoded{};
}

TEST(AudioFile, PlainWavIsReadDirectlyWithFfmpegsExactSamples) {
  TempDir dir;
  // Full scale both ways, quiet detail and noise: every conversion's rounding shows.
  const int rate = 44100;
  std::vector<float> wild(30000);
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (std::size_t i = 0; i < wild.size(); ++i) {
    // The first 100 samples alternate between 0.99997 and -1. After that every third sample is
    // scaled down to at most 0.0001: sample 102 is quiet, 103 and 104 are not.
    wild[i] = i < 100 ? (i % 2 ? -1.0f : 0.99997f) : dist(gen) * (i % 3 ? 1.0f : 1e-4f);
  }
  // The duration is derived from `wild` so that the tone rounds to the same 30000 samples;
  // interleave indexes every channel by the length of the first.
  const auto other = test::sine(static_cast<double>(wild.size()) / rate, 1000, rate);
  for (int channels : {1, 2, 3}) {  // three channels make FFmpeg write the extensible header
    std::vector<std::vector<float>> ch(static_cast<std::size_t>(channels), other);
    ch[0] = wild;
    const std::string src = dir.file("src.wav");
    // A float source keeps the values unrounded, leaving the reduction to each codec's format to
    // ffmpeg.
    ASSERT_TRUE(writeWav(src, test::interleave(ch), channels, rate, WavEncoding::float32));
    for (const std::string codec : {"pcm_u8", "pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_f32le", "pcm_f64le"}) {
      SCOPED_TRACE(codec + " " + std::to_string(channels) + " channels");
      const std::string path = dir.file(codec + ".wav");
      ASSERT_TRUE(test::ffmpegConvert(src, path, "-c:a " + codec, dir));
      // Without this check a fallback to FFmpeg would go unnoticed, and the comparison below would
      // set FFmpeg against itself.
      ASSERT_TRUE(openPlainWav(path)) << "not read directly";
      auto opened = AudioFile::open(path);
      ASSERT_TRUE(opened.file) << opened.error;
      EXPECT_EQ(opened.file->sampleRate(), rate);
      EXPECT_EQ(opened.file->channels(), channels);
      const Decoded direct = readAll(*opened.file);
      const Decoded ffmpeg = viaFfmpeg(path);
      EXPECT_EQ(direct.last, AudioFile::Read::end);
      ASSERT_EQ(direct.samples.size(), wild.size());
      // Comparing bytes is stricter than comparing floats: it also tells 0.0 from -0.0.
      EXPECT_EQ(std::memcmp(direct.samples.data(), ffmpeg.samples.data(), wild.size() * sizeof(float)), 0);
    }
  }
}

TEST(AudioFile, WavFilesOutsideThePlainCaseAreLeftToFfmpeg) {
  TempDir dir;
  // The 44100 samples are taken as interleaved pairs, giving 22050 stereo frames, one second at
  // this rate.
  ASSERT_TRUE(writeWav(dir.file("ok.wav"), test::sine(1, 440, 44100), 2, 22050));
  const std::string wav = test::readFile(dir.file("ok.wav"));
  // The explicit length of 12 is needed because the literal holds zero bytes, at the first of
  // which the string would otherwise end.
  std::string twoData = wav + std::string("data\4\0\0\0\1\2\3\4", 12);
  std::string oddEnd = wav + "x";  // a data chunk that is not a whole number of frames
  // Byte 40 is the low byte of the data chunk's size. 44100 samples of 2 bytes make 88200, whose
  // low byte 0x88 becomes 0x89 without a carry, so the chunk now claims 88201 bytes and takes in
  // the added "x".
  oddEnd[40] = static_cast<char>(oddEnd[40] + 1);
  std::string burst = wav;  // compressed audio carried as 16-bit PCM
  burst.replace(100, 4, "\x72\xF8\x1F\x4E");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"cut.wav", wav.substr(0, wav.size() / 2)},
      {"two-data.wav", twoData},
      {"odd-end.wav", oddEnd},
      {"burst.wav", burst},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    writeBytes(dir.file(name), bytes);
    // Two halves of one rule: the direct reader declines the file, yet AudioFile::open still
    // succeeds, with the samples the FFmpeg module gives.
    EXPECT_FALSE(openPlainWav(dir.file(name)));
    auto opened = AudioFile::open(dir.file(name));
    ASSERT_TRUE(opened.file) << opened.error;
    EXPECT_EQ(readAll(*opened.file).samples, viaFfmpeg(dir.file(name)).samples);
  }
}

// The FFmpeg path converts at most 64 channels (its decoders take at most 512): the direct reader
// reads exactly what that path reads, and leaves the rest to its refusal.
TEST(AudioFile, ChannelCountsBeyondTheFfmpegPathGetItsRefusal) {
  TempDir dir;
  const int rate = 8000;
  // 64 is the last count accepted, 65 the first one too many to convert, and 513 is beyond what
  // the decoders take.
  for (const int channels : {64, 65, 513}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    std::vector<std::vector<float>> ch(static_cast<std::size_t>(channels), test::sine(0.05, 440, rate));
    const std::string path = dir.file(std::to_string(channels) + ".wav");
    ASSERT_TRUE(writeWav(path, test::interleave(ch), channels, rate));
    auto opened = AudioFile::open(path);
    if (channels == 64) {
      EXPECT_TRUE(openPlainWav(path));
      ASSERT_TRUE(opened.file) << opened.error;
      EXPECT_EQ(readAll(*opened.file).samples, viaFfmpeg(path).samples);
    } else {
      EXPECT_FALSE(openPlainWav(path));
      EXPECT_FALSE(opened.file);
      EXPECT_FALSE(opened.error.empty());
    }
  }
}

// Two separate failures: a module that can't be loaded, and one that loads but lacks the entry.
// The error is cleared between them so that the second message is judged by itself.
TEST(AudioFile, AMissingModuleIsNamedInTheError) {
  std::string error;
  EXPECT_EQ(moduleSymbol("ostinel-missing.so", "entry", error), nullptr);
  EXPECT_NE(error.find("ostinel-missing.so"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(moduleSymbol(ffmpegModuleName, "no_such_entry", error), nullptr);
  EXPECT_NE(error.find("no_such_entry"), std::string::npos) << error;
}

}  // namespace
}  // namespace ostinel
