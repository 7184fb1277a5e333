// Decoding through FFmpeg, built as a module of its own: only files that need it load FFmpeg.

#include "offline/audio_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace ostinel {
namespace {

// FFmpeg's own console messages are silenced; the last error-level line is kept per thread so
// that a failure can still say why.
thread_local std::string lastLogLine;

void logCallback(void* avcl, int level, const char* fmt, va_list vl) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 0;
  va_list copy;
  va_copy(copy, vl);
  av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &prefix);
  va_end(copy);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!text.empty()) lastLogLine = std::move(text);
}

void quietFfmpeg() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(logCallback);
  });
}

std::string errorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// The system's or decoder's message for `code`, with FFmpeg's last logged line when it adds
// something.
std::string describe(int code) {
  std::string text = errorText(code);
  if (!lastLogLine.empty() && lastLogLine != text) text += " (" + lastLogLine + ")";
  return text;
}

struct FormatCloser {
  void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CodecFreer {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
  void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct SwrFreer {
  void operator()(SwrContext* p) const { swr_free(&p); }
};

// Demuxers for audio files. Anything else (playlists, concat lists, image or video formats)
// is refused, so a file cannot make the reader open other files or addresses.
constexpr const char* audioDemuxers =
    "wav,w64,aiff,flac,mp3,mov,ogg,aac,caf,matroska,asf,au,ape,wv,tta,tak,mpc,mpc8,ac3,eac3,dts,"
    "amr,voc,oma,xwma,dsf,shn,mlp,truehd,loas";

// One file decoded by FFmpeg.
class FfmpegFile final : public AudioFile {
 public:
  explicit FfmpegFile(InputChannel channel) : channel_(channel) {}
  ~FfmpegFile() override { av_channel_layout_uninit(&swrLayout); }
  static Opened open(const std::string& path, InputChannel channel);
  int sampleRate() const override { return rate; }
  int channels() const override { return channels_; }
  Read read(std::vector<float>& out) override;
  std::span<const float> channelPeaks() const override { return readPeaks_; }
  const std::string& error() const override { return error_; }

 private:
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  std::unique_ptr<AVCodecContext, CodecFreer> codec;
  std::unique_ptr<AVPacket, PacketFreer> packet{av_packet_alloc()};
  std::unique_ptr<AVFrame, FrameFreer> frame{av_frame_alloc()};
  std::unique_ptr<SwrContext, SwrFreer> swr;
  AVChannelLayout swrLayout{};  // the converter's layout, sample format and rate
  AVSampleFormat swrFormat = AV_SAMPLE_FMT_NONE;
  int swrRate = 0;
  std::vector<float> planes;  // converter output: every channel, planar
  std::vector<uint8_t*> planePtrs;
  std::vector<const float*> takenPtrs;  // the planes handed to takePlanar
  InputChannel channel_;
  std::vector<float> peaks_;      // by channel, since the last read began
  std::vector<float> readPeaks_;  // the last read's
  std::vector<float> framePeaks_;
  std::vector<float> primedPeaks_;  // the first chunk's

  int stream = -1;
  int rate = 0;  // 0 until the first frame
  int channels_ = 0;
  bool draining = false;  // the decoder was sent its final null packet
  bool finished = false;
  bool damaged = false;
  std::string error_;
  std::vector<float> primed;  // the first chunk, decoded by open()

  // Stops at damage: remember why, then let the decoder hand out what it still holds.
  void stopAt(std::string why) {
    if (!damaged) {
      damaged = true;
      error_ = std::move(why);
    }
    if (!draining) {
      draining = true;
      avcodec_send_packet(codec.get(), nullptr);
    }
  }

  // Appends the chosen channel of `count` frames in `planes` to `out`; raises the channels' peaks.
  void take(std::span<const float* const> from, std::size_t count, std::vector<float>& out) {
    framePeaks_.assign(from.size(), 0.0f);
    takePlanar(channel_, from, count, out, framePeaks_);
    if (peaks_.size() < framePeaks_.size()) peaks_.resize(framePeaks_.size(), 0.0f);
    for (std::size_t c = 0; c < framePeaks_.size(); ++c) peaks_[c] = std::max(peaks_[c], framePeaks_[c]);
  }

  // Appends the chosen channel of `f` to `out`; false when the frame cannot be converted.
  bool convert(const AVFrame* f, std::vector<float>& out) {
    const int n = f->nb_samples;
    if (n <= 0) return true;
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const int ch = f->ch_layout.nb_channels;
    if ((fmt == AV_SAMPLE_FMT_FLTP && ch > 0) || (fmt == AV_SAMPLE_FMT_FLT && ch == 1)) {
      takenPtrs.resize(static_cast<std::size_t>(ch));
      for (int c = 0; c < ch; ++c)
        takenPtrs[static_cast<std::size_t>(c)] = reinterpret_cast<const float*>(f->extended_data[c]);
      take(takenPtrs, static_cast<std::size_t>(n), out);
      return true;
    }
    AVChannelLayout layout{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0) {
      if (f->ch_layout.nb_channels <= 0) return false;
      av_channel_layout_default(&layout, f->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&layout, &f->ch_layout) < 0) {
      return false;
    }
    if (!swr || fmt != swrFormat || f->sample_rate != swrRate || av_channel_layout_compare(&layout, &swrLayout) != 0) {
      drainSwr(out);
      SwrContext* s = nullptr;
      // Same layout and rate in and out: a format change only, channel 0 stays channel 0.
      if (swr_alloc_set_opts2(&s, &layout, AV_SAMPLE_FMT_FLTP, f->sample_rate, &layout, fmt, f->sample_rate, 0,
                              nullptr) < 0 ||
          swr_init(s) < 0) {
        swr_free(&s);
        swr.reset();
        av_channel_layout_uninit(&layout);
        return false;
      }
      swr.reset(s);
      av_channel_layout_uninit(&swrLayout);
      swrLayout = layout;  // takes ownership
      swrFormat = fmt;
      swrRate = f->sample_rate;
    } else {
      av_channel_layout_uninit(&layout);
    }
    return runSwr(const_cast<const uint8_t**>(f->extended_data), n, out);
  }

  bool runSwr(const uint8_t** in, int n, std::vector<float>& out) {
    const int room = swr_get_out_samples(swr.get(), n);
    if (room < 0) return false;
    if (room == 0) return true;
    const int ch = swrLayout.nb_channels;
    const std::size_t cap = static_cast<std::size_t>(room);
    if (planes.size() < cap * static_cast<std::size_t>(ch)) {
      planes.resize(cap * static_cast<std::size_t>(ch));
    }
    planePtrs.resize(static_cast<std::size_t>(ch));
    for (int c = 0; c < ch; ++c) {
      planePtrs[static_cast<std::size_t>(c)] =
          reinterpret_cast<uint8_t*>(planes.data() + static_cast<std::size_t>(c) * cap);
    }
    const int got = swr_convert(swr.get(), planePtrs.data(), room, in, n);
    if (got < 0) return false;
    takenPtrs.resize(static_cast<std::size_t>(ch));
    for (int c = 0; c < ch; ++c)
      takenPtrs[static_cast<std::size_t>(c)] = reinterpret_cast<const float*>(planePtrs[static_cast<std::size_t>(c)]);
    take(takenPtrs, static_cast<std::size_t>(got), out);
    return true;
  }

  void drainSwr(std::vector<float>& out) {
    if (swr) runSwr(nullptr, 0, out);
  }

  // Decodes until `out` holds samples or the stream is over.
  Read next(std::vector<float>& out) {
    out.clear();
    std::fill(peaks_.begin(), peaks_.end(), 0.0f);
    while (!finished) {
      int r = avcodec_receive_frame(codec.get(), frame.get());
      if (r == 0) {
        AVFrame* f = frame.get();
        if (rate == 0) rate = f->sample_rate;
        bool ok = true;
        if (f->sample_rate != rate) {
          stopAt("the sample rate changes inside the stream");
          ok = false;
        } else if (!convert(f, out)) {
          stopAt("can't convert the decoded samples");
          ok = false;
        }
        av_frame_unref(f);
        if (ok && !out.empty()) return Read::data;
        continue;
      }
      if (r == AVERROR(EAGAIN)) {
        if (draining) {  // cannot happen after a null packet; end rather than spin
          finished = true;
          break;
        }
        r = av_read_frame(format.get(), packet.get());
        if (r == AVERROR_EOF) {
          draining = true;
          avcodec_send_packet(codec.get(), nullptr);
          continue;
        }
        if (r < 0) {
          stopAt(describe(r));
          continue;
        }
        if (packet->stream_index == stream) {
          r = avcodec_send_packet(codec.get(), packet.get());
          if (r < 0 && r != AVERROR(EAGAIN)) stopAt(describe(r));
        }
        av_packet_unref(packet.get());
        continue;
      }
      if (r != AVERROR_EOF) {
        if (!damaged) {
          damaged = true;
          error_ = describe(r);
        }
      }
      finished = true;
    }
    drainSwr(out);
    if (!out.empty()) return Read::data;
    return damaged ? Read::damaged : Read::end;
  }
};

AudioFile::Opened FfmpegFile::open(const std::string& path, InputChannel channel) {
  quietFfmpeg();
  lastLogLine.clear();
  auto impl = std::make_unique<FfmpegFile>(channel);
  if (!impl->packet || !impl->frame) return {nullptr, "out of memory"};

  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return {nullptr, "out of memory"};
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  av_dict_set(&opts, "format_whitelist", audioDemuxers, 0);
  // The "file:" prefix keeps a path from being taken as a URL or protocol ("http:", "pipe:").
  const std::string url = "file:" + path;
  int r = avformat_open_input(&raw, url.c_str(), nullptr, &opts);
  av_dict_free(&opts);                       // what is left are the options nobody took
  if (r < 0) return {nullptr, describe(r)};  // avformat_open_input frees `raw` on failure
  impl->format.reset(raw);

  r = avformat_find_stream_info(raw, nullptr);
  if (r < 0) return {nullptr, describe(r)};
  const AVCodec* decoder = nullptr;
  r = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (r == AVERROR_STREAM_NOT_FOUND) return {nullptr, "no audio stream"};
  if (r < 0 || !decoder) return {nullptr, "no decoder for the audio stream"};
  impl->stream = r;
  const AVCodecParameters* par = raw->streams[r]->codecpar;
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    if (static_cast<int>(i) != r) raw->streams[i]->discard = AVDISCARD_ALL;
  }

  impl->codec.reset(avcodec_alloc_context3(decoder));
  if (!impl->codec) return {nullptr, "out of memory"};
  r = avcodec_parameters_to_context(impl->codec.get(), par);
  if (r < 0) return {nullptr, describe(r)};
  r = avcodec_open2(impl->codec.get(), decoder, nullptr);
  if (r < 0) return {nullptr, describe(r)};
  impl->channels_ = impl->codec->ch_layout.nb_channels;
  if (impl->channels_ > 0 && !hasChannel(channel, static_cast<std::size_t>(impl->channels_))) {
    // Nothing to deliver: the caller refuses the file on its channel count, without decoding it all.
    impl->rate = par->sample_rate;
    impl->finished = true;
    if (impl->rate <= 0) return {nullptr, "invalid sample rate"};
    return {std::move(impl), {}};
  }

  // Decode the first samples now: the real output rate is known only from a decoded frame, and
  // a file that fails before its first sample is unreadable.
  const Read first = impl->next(impl->primed);
  if (first == Read::damaged) return {nullptr, impl->error_};
  impl->primedPeaks_ = impl->peaks_;
  if (impl->rate == 0) impl->rate = par->sample_rate;  // no samples at all
  if (impl->rate <= 0) return {nullptr, "invalid sample rate"};
  if (impl->channels_ <= 0) impl->channels_ = par->ch_layout.nb_channels;
  return {std::move(impl), {}};
}

AudioFile::Read FfmpegFile::read(std::vector<float>& out) {
  if (!primed.empty()) {
    out.swap(primed);
    primed.clear();
    readPeaks_ = primedPeaks_;
    return Read::data;
  }
  const Read r = next(out);
  readPeaks_ = peaks_;
  return r;
}

}  // namespace
}  // namespace ostinel

extern "C" __attribute__((visibility("default"))) ostinel::AudioFile* ostinel_open_with_ffmpeg(const char* path,
                                                                                               int channel,
                                                                                               std::string* error) {
  ostinel::AudioFile::Opened opened = ostinel::FfmpegFile::open(path, ostinel::InputChannel{channel});
  if (!opened.file && error) *error = opened.error;
  return opened.file.release();
}
