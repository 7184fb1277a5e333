/*
 * Splits a sample stream among several detectors and puts their results back in order. One thread
 * fills segments and queues them, workers take them oldest first, and `next` waits for the front
 * one to be done before removing it. The queue, the spare segments, the counters and the flags are
 * shared under one mutex, while decoding and analysis run outside it. A bound on the queue holds
 * the reader back when the consumer is slow.
 */
#include "offline/offline_envelope.h"

#include <algorithm>
#include <utility>

#include "analysis/onsets.h"

namespace ostinel {
namespace {

// About 0.75 s of audio per segment at 44.1 kHz: long enough that resuming a detector (one extra
// frame in 128) costs little, short enough that the segments in flight stay in the cache.
// A multiple of every hop.
constexpr std::size_t samplesPerSegment = 16 * 2048;

}  // namespace

int OfflineEnvelope::defaultWorkers() {
  // The core count may be reported as 0 when unknown; the clamp turns that into one worker.
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 8u));
}

std::unique_ptr<OfflineEnvelope> OfflineEnvelope::create(double rateHz, int workers, Source source) {
  std::vector<std::unique_ptr<Onsets>> detectors;
  for (int i = 0; i < std::max(workers, 1); ++i) {
    auto d = Onsets::create(rateHz);
    if (!d) return nullptr;
    detectors.push_back(std::move(d));
  }
  return std::unique_ptr<OfflineEnvelope>(
      new OfflineEnvelope(std::move(detectors), samplesPerSegment, std::move(source)));
}

// The queue bound counts finished segments not yet collected as well: 8 detectors allow 18, so a
// worker can find new work while the consumer is busy.
OfflineEnvelope::OfflineEnvelope(std::vector<std::unique_ptr<Onsets>> detectors, std::size_t segmentSamples,
                                 Source source)
    : detectors_(std::move(detectors)),
      segmentSamples_(segmentSamples),
      frameSamples_(static_cast<std::size_t>(detectors_.front()->n())),
      source_(std::move(source)),
      maxInFlight_(2 * detectors_.size() + 2) {
  threads_.reserve(detectors_.size() + 1);
  // Captures a reference into `detectors_`, which must therefore not be resized while threads run.
  for (auto& d : detectors_) threads_.emplace_back([this, &d] { work(*d); });
  threads_.emplace_back([this] { read(); });
}

OfflineEnvelope::~OfflineEnvelope() {
  {
    // Set under the mutex, so a thread between testing its condition and going to sleep can't miss
    // the wake-up.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  workToDo_.notify_all();
  roomLeft_.notify_all();
  for (auto& t : threads_) t.join();
}

void OfflineEnvelope::submit(std::unique_ptr<Segment> segment) {
  {
    std::unique_lock lock(mutex_);
    roomLeft_.wait(lock, [&] { return stop_ || segments_.size() < maxInFlight_; });
    if (stop_) return;
    segments_.push_back(std::move(segment));
  }
  workToDo_.notify_one();
}

// Segments are reused: fresh memory for every few seconds of audio costs page faults.
std::unique_ptr<OfflineEnvelope::Segment> OfflineEnvelope::fresh() {
  std::unique_ptr<Segment> segment;
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      segment = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!segment) {
    segment = std::make_unique<Segment>();
    segment->samples.reserve(segmentSamples_);
  }
  segment->history.clear();
  segment->samples.clear();
  segment->values.clear();
  segment->low.clear();
  segment->chroma.clear();
  segment->bass.clear();
  segment->done = false;
  return segment;
}

void OfflineEnvelope::read() {
  std::vector<float> chunk;
  auto segment = fresh();
  bool more = true;
  while (more) {
    more = source_(chunk);
    // Whatever the source leaves in `chunk` when it returns false is ignored.
    std::span<const float> rest = more ? std::span<const float>(chunk) : std::span<const float>();
    while (!rest.empty()) {
      const std::size_t take = std::min(rest.size(), segmentSamples_ - segment->samples.size());
      segment->samples.insert(segment->samples.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(take));
      rest = rest.subspan(take);
      if (segment->samples.size() == segmentSamples_) {
        // The tail is copied before `submit` gives the segment away, as a worker may be using it
        // at once. The stream's first segment keeps an empty history.
        auto following = fresh();
        following->history.assign(segment->samples.end() - static_cast<std::ptrdiff_t>(frameSamples_),
                                  segment->samples.end());
        submit(std::move(segment));
        segment = std::move(following);
      }
    }
    std::lock_guard lock(mutex_);
    if (stop_) return;
  }
  // The last, shorter segment is queued before `readerDone_` is set; otherwise `next` could see an
  // empty queue and end the stream too early.
  if (!segment->samples.empty()) submit(std::move(segment));
  {
    std::lock_guard lock(mutex_);
    readerDone_ = true;
  }
  frontDone_.notify_all();
}

void OfflineEnvelope::work(Onsets& detector) {
  for (;;) {
    Segment* segment = nullptr;
    {
      std::unique_lock lock(mutex_);
      // Both counters run over the whole stream, so their difference is an index into the queue:
      // with 5 handed out, 3 queued and 6 started, 6 < 8 holds and the worker takes index 1.
      workToDo_.wait(lock, [&] { return stop_ || started_ < handedOut_ + segments_.size(); });
      if (stop_) return;
      // The plain pointer stays valid without the lock: the deque moves only the owning pointers,
      // and `next` removes no segment before `done` is set.
      segment = segments_[static_cast<std::size_t>(started_ - handedOut_)].get();
      ++started_;
    }
    detector.resume(segment->history);
    segment->values = detector.push(segment->samples);
    // The spans are copied into the segment because this detector goes on to another segment while
    // the consumer may still be waiting for this one.
    const std::span<const float> low = detector.lowValues();
    segment->low.assign(low.begin(), low.end());
    const std::span<const ChromaVector> chroma = detector.chromaValues();
    segment->chroma.assign(chroma.begin(), chroma.end());
    const std::span<const float> bass = detector.bassValues();
    segment->bass.assign(bass.begin(), bass.end());
    {
      std::lock_guard lock(mutex_);
      segment->done = true;
    }
    frontDone_.notify_all();
  }
}

bool OfflineEnvelope::next(std::vector<float>& out) {
  std::vector<float> low;
  return next(out, low);
}

bool OfflineEnvelope::next(std::vector<float>& out, std::vector<float>& low) {
  std::vector<ChromaVector> chroma;
  return next(out, low, chroma);
}

bool OfflineEnvelope::next(std::vector<float>& out, std::vector<float>& low, std::vector<ChromaVector>& chroma) {
  std::vector<float> bass;
  return next(out, low, chroma, bass);
}

bool OfflineEnvelope::next(std::vector<float>& out, std::vector<float>& low, std::vector<ChromaVector>& chroma,
                           std::vector<float>& bass) {
  std::unique_ptr<Segment> segment;
  {
    std::unique_lock lock(mutex_);
    // Segments may finish out of order, so a wake-up can concern a later one; the front alone
    // decides.
    frontDone_.wait(
        lock, [&] { return (!segments_.empty() && segments_.front()->done) || (readerDone_ && segments_.empty()); });
    if (segments_.empty()) return false;
    segment = std::move(segments_.front());
    segments_.pop_front();
    ++handedOut_;
  }
  // Swapping passes the caller's old buffers into the segment, and `fresh` later clears and reuses
  // their memory.
  out.swap(segment->values);
  low.swap(segment->low);
  chroma.swap(segment->chroma);
  bass.swap(segment->bass);
  {
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(segment));
  }
  roomLeft_.notify_one();
  return true;
}

}  // namespace ostinel
