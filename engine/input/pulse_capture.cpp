// Capture of one PulseAudio source: the chosen channel (or the mix) of FLOAT32NE at the source's
// own rate and channels.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/input/audio_capture.h"
#include "engine/input/pulse_util.h"

namespace ostinel {

namespace {

// The server's answers during start must come within this time.
constexpr pa_usec_t setupTimeoutUsec = 3 * PA_USEC_PER_SEC;
// Requested fragment, in frames; monitors deliver smaller chunks anyway.
constexpr std::uint32_t fragmentFrames = 2048;

// An owned copy of the fields `start` needs: the strings behind a `pa_source_info` are valid only
// during the callback.
struct SourceInfo {
  std::uint32_t index = PA_INVALID_INDEX;
  std::string name;
  std::string shownName;  // as the input list shows it
  pa_sample_spec sampleSpec{};
  pa_channel_map map{};
};

SourceInfo sourceInfo(const pa_source_info& info) {
  return SourceInfo{info.index, info.name != nullptr ? info.name : "", pulse::shownName(info), info.sample_spec,
                    info.channel_map};
}

// The device's source: its index while that still shows the device's name, else the first source
// of that name (a restarted server numbers its sources anew); none when no source matches.
std::optional<SourceInfo> pickSource(const std::vector<SourceInfo>& sources, const InputDevice& device) {
  for (const SourceInfo& s : sources) {
    if (s.index == device.id && s.shownName == device.name) return s;
  }
  // Several sources can share one shown name. The index told them apart above; here the first in
  // the server's order wins.
  for (const SourceInfo& s : sources) {
    if (s.shownName == device.name) return s;
  }
  return std::nullopt;
}

class PulseCapture final : public AudioCapture {
 public:
  // Room for 8192 frames, four requested fragments of 2048, so that ordinary blocks need no
  // allocation on the loop's thread. A larger block still grows it.
  PulseCapture() { scratch_.reserve(8192); }

  ~PulseCapture() override {
    if (!loop_) return;
    {
      // The lock must be released again before the stop below: that call waits for the loop's
      // thread, which could not finish while we held the lock.
      Lock lock(loop_.get());
      // Set before the stream goes, so that a state change seen during the teardown is not
      // reported as a failure.
      stopping_ = true;
      stream_.reset();
    }
    // Stop the loop's thread before the context goes: nothing runs our callbacks after this.
    pa_threaded_mainloop_stop(loop_.get());
    context_.reset();
  }

  CaptureStart start(const std::optional<InputDevice>& device, InputChannel channel, Sink sink,
                     FailureHandler onFailure) override {
    channel_ = channel;
    sink_ = std::move(sink);
    onFailure_ = std::move(onFailure);

    loop_.reset(pa_threaded_mainloop_new());
    if (!loop_) return failed(pa_strerror(PA_ERR_INTERNAL));
    context_.reset(pa_context_new(pa_threaded_mainloop_get_api(loop_.get()), pulse::clientName));
    if (!context_) return failed(pa_strerror(PA_ERR_INTERNAL));
    pa_context_set_state_callback(context_.get(), &PulseCapture::onContextState, this);
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return failed(pa_strerror(pa_context_errno(context_.get())));
    }
    if (pa_threaded_mainloop_start(loop_.get()) < 0) return failed(pa_strerror(PA_ERR_INTERNAL));

    Lock lock(loop_.get());
    const pa_usec_t deadline = pa_rtclock_now() + setupTimeoutUsec;

    const bool connected = waitUntil(deadline, [this] {
      return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get())) ||
             pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
    });
    if (!connected) return failed(pa_strerror(PA_ERR_TIMEOUT));
    if (pa_context_get_state(context_.get()) != PA_CONTEXT_READY) {
      return failed(pa_strerror(pa_context_errno(context_.get())));
    }

    // A device that is gone falls back to the default input.
    std::optional<SourceInfo> source;
    if (device) {
      auto all = querySources(deadline, nullptr);
      if (!all) return failed(pa_strerror(PA_ERR_TIMEOUT));
      source = pickSource(*all, *device);
    }
    if (!source) {
      auto found = querySources(deadline, "@DEFAULT_SOURCE@");
      if (!found) return failed(pa_strerror(PA_ERR_TIMEOUT));
      if (!found->empty()) source = found->front();
    }
    if (!source || source->sampleSpec.rate == 0 || source->sampleSpec.channels == 0) return noAudio();

    pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, source->sampleSpec.rate, source->sampleSpec.channels};
    if (!pa_sample_spec_valid(&sampleSpec)) return noAudio();
    // The source's own channel map, so that the server neither remixes nor down-mixes.
    pa_channel_map map = source->map;
    if (!pa_channel_map_valid(&map) || map.channels != sampleSpec.channels) {
      pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
    }

    stream_.reset(pa_stream_new(context_.get(), "Ostinel input", &sampleSpec, &map));
    if (!stream_) return failed(pa_strerror(pa_context_errno(context_.get())));
    pa_stream_set_state_callback(stream_.get(), &PulseCapture::onStreamState, this);
    pa_stream_set_read_callback(stream_.get(), &PulseCapture::onRead, this);

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = fragmentFrames * sampleSpec.channels * static_cast<std::uint32_t>(sizeof(float));
    if (pa_stream_connect_record(
            stream_.get(), source->name.c_str(), &attr,
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                           PA_STREAM_AUTO_TIMING_UPDATE)) < 0) {
      return failed(pa_strerror(pa_context_errno(context_.get())));
    }
    const bool settled = waitUntil(deadline, [this] {
      const pa_stream_state_t s = pa_stream_get_state(stream_.get());
      return s != PA_STREAM_CREATING && s != PA_STREAM_UNCONNECTED;
    });
    if (!settled) return failed(pa_strerror(PA_ERR_TIMEOUT));
    if (pa_stream_get_state(stream_.get()) != PA_STREAM_READY) {
      return failed(pa_strerror(pa_context_errno(context_.get())));
    }

    const pa_sample_spec* actual = pa_stream_get_sample_spec(stream_.get());
    channels_ = actual->channels;
    running_ = true;
    CaptureStart result;
    result.status = CaptureStart::Status::ok;
    result.format = CaptureFormat{static_cast<double>(actual->rate), actual->channels};
    return result;
  }

  // Guarded by a mutex of its own rather than the loop lock, so that a caller on another thread
  // does not wait for the callbacks.
  std::optional<std::string> failure() const override {
    std::lock_guard lock(failureMutex_);
    return failure_;
  }

 private:
  // Holds the loop lock for a scope, so that each early return of `start` releases it.
  class Lock {
   public:
    explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Lives on the stack of `querySources` while the loop's thread fills it, so its operation must
  // be over or cancelled before that method returns.
  struct Query {
    PulseCapture* self = nullptr;
    std::vector<SourceInfo> found;
    bool done = false;
  };

  static CaptureStart failed(std::string detail) {
    CaptureStart r;
    r.status = CaptureStart::Status::failed;
    r.detail = std::move(detail);
    return r;
  }
  static CaptureStart noAudio() {
    CaptureStart r;
    r.status = CaptureStart::Status::noAudio;
    return r;
  }

  // Waits (loop lock held) until `done()` or the deadline on the monotonic clock; false on timeout.
  template <typename Pred>
  bool waitUntil(pa_usec_t deadline, Pred done) {
    timedOut_ = false;
    // `pa_threaded_mainloop_wait` has no timeout of its own; this event wakes it at the deadline
    // when the server stays silent.
    pa_time_event* timer = pa_context_rttime_new(context_.get(), deadline, &PulseCapture::onTimeout, this);
    while (!done() && !timedOut_) pa_threaded_mainloop_wait(loop_.get());
    if (timer != nullptr) pa_threaded_mainloop_get_api(loop_.get())->time_free(timer);
    // The condition is asked once more instead of the timeout flag, so an answer that came
    // together with the timeout still counts.
    return done();
  }

  // Every source, or the one called `name`; none on timeout.
  std::optional<std::vector<SourceInfo>> querySources(pa_usec_t deadline, const char* name) {
    Query query;
    query.self = this;
    pulse::Operation op(name != nullptr
                            ? pa_context_get_source_info_by_name(context_.get(), name, &PulseCapture::onSource, &query)
                            : pa_context_get_source_info_list(context_.get(), &PulseCapture::onSource, &query));
    if (!op) return std::vector<SourceInfo>{};
    // The operation's state is watched as well, because a lost connection can end it without a
    // last callback, and `done` would then stay false.
    const bool answered =
        waitUntil(deadline, [&] { return query.done || pa_operation_get_state(op.get()) != PA_OPERATION_RUNNING; });
    if (!answered) {
      pa_operation_cancel(op.get());
      return std::nullopt;
    }
    return std::move(query.found);
  }

  static void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<Query*>(userdata);
    if (eol == 0 && info != nullptr) query->found.push_back(sourceInfo(*info));
    // A lookup by name that finds nothing ends with a negative `eol`: the query is done and
    // `found` stays empty.
    if (eol != 0) query->done = true;
    pa_threaded_mainloop_signal(query->self->loop_.get(), 0);
  }

  static void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* self = static_cast<PulseCapture*>(userdata);
    self->timedOut_ = true;
    pa_threaded_mainloop_signal(self->loop_.get(), 0);
  }

  static void onContextState(pa_context* c, void* userdata) {
    auto* self = static_cast<PulseCapture*>(userdata);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) self->reportFailure();
    // Good changes are signalled too, since `start` waits for readiness as well as for failure.
    // Each waiter checks its own condition again, so a needless wake does no harm.
    pa_threaded_mainloop_signal(self->loop_.get(), 0);
  }

  static void onStreamState(pa_stream* s, void* userdata) {
    auto* self = static_cast<PulseCapture*>(userdata);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) self->reportFailure();
    pa_threaded_mainloop_signal(self->loop_.get(), 0);
  }

  // A running capture that dies is told once; failures during start are returned by `start` instead.
  void reportFailure() {
    // One lost connection can end both the stream and the context, and each of them calls here;
    // only the first call gets through.
    if (!running_ || stopping_ || failureReported_) return;
    failureReported_ = true;
    std::string message = pa_strerror(pa_context_errno(context_.get()));
    {
      std::lock_guard lock(failureMutex_);
      failure_ = message;
    }
    // Called after the mutex is released, so the handler may itself ask for `failure()` and finds
    // it set. It runs on the loop's thread and must not destroy the capture, whose destructor
    // stops that thread.
    if (onFailure_) onFailure_(message);
  }

  static void onRead(pa_stream* s, std::size_t, void* userdata) {
    auto* self = static_cast<PulseCapture*>(userdata);
    const std::size_t frameBytes = sizeof(float) * self->channels_;
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // Before the drop the latency reaches back to this block's first sample.
      std::optional<double> latencySec;
      pa_usec_t usec = 0;
      int negative = 0;
      if (pa_stream_get_latency(s, &usec, &negative) == 0) {
        latencySec = (negative != 0 ? -1.0 : 1.0) * static_cast<double>(usec) / 1e6;
      }
      // A hole (data null) carries no samples.
      if (data != nullptr && frameBytes > 0) {
        const std::size_t frames = bytes / frameBytes;
        self->scratch_.clear();
        const std::span<float> peaks(self->peaks_.data(), std::min<std::size_t>(self->channels_, self->peaks_.size()));
        takeInterleaved(self->channel_, static_cast<const float*>(data), frames, self->channels_, self->scratch_,
                        peaks);
        if (self->sink_) self->sink_(self->scratch_, peaks, latencySec);
      }
      pa_stream_drop(s);
    }
  }

  // Declared so that the loop is freed last.
  pulse::ThreadedMainloop loop_;
  pulse::Context context_;
  pulse::Stream stream_;

  Sink sink_;
  FailureHandler onFailure_;
  std::vector<float> scratch_;  // the loop thread's copy of the chosen channel
  std::array<float, maxInputChannelNumber> peaks_{};
  InputChannel channel_;
  std::uint32_t channels_ = 0;
  // Written and read with the loop lock held (or before the loop runs).
  bool running_ = false;
  bool stopping_ = false;
  bool timedOut_ = false;
  bool failureReported_ = false;

  mutable std::mutex failureMutex_;
  std::optional<std::string> failure_;
};

}  // namespace

std::unique_ptr<AudioCapture> makePulseCapture() { return std::make_unique<PulseCapture>(); }

}  // namespace ostinel
