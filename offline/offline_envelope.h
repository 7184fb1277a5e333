#pragma once
// The onset envelope of a whole file, made by several detectors side by side.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "analysis/chroma.h"

namespace ostinel {

class Onsets;

/// Reads a sample stream on its own thread, cuts it into segments at frame boundaries and lets
/// worker threads analyse the segments, each with its own detector resumed from the samples
/// before the segment. The values come back in stream order and equal, bit for bit, those of
/// one detector fed the whole stream. Use from one thread.
class OfflineEnvelope {
 public:
  /// Replaces its argument with the next samples (any count); false at the end of the stream.
  /// Runs on the reading thread only.
  using Source = std::function<bool(std::vector<float>&)>;

  /// Starts reading `source` (samples at `rateHz`, finite and > 0) with `workers` analysing
  /// threads (at least 1). Null when a detector cannot be made.
  static std::unique_ptr<OfflineEnvelope> create(double rateHz, int workers, Source source);
  /// Stops the threads (waiting for a read in progress) and joins them.
  ~OfflineEnvelope();
  OfflineEnvelope(const OfflineEnvelope&) = delete;
  OfflineEnvelope& operator=(const OfflineEnvelope&) = delete;

  /// Replaces `out` with the next onset values, in stream order, and `low` with their kick-band
  /// rises (Onsets::lowValues); false once the stream is over and every value was handed out.
  /// After false, whatever the source wrote is visible here.
  bool next(std::vector<float>& out, std::vector<float>& low);
  /// The same with the values' pitch-class profiles in `chroma` (Onsets::chromaValues).
  bool next(std::vector<float>& out, std::vector<float>& low, std::vector<ChromaVector>& chroma);
  /// The same with the values' bass-band rises in `bass` (Onsets::bassValues).
  bool next(std::vector<float>& out, std::vector<float>& low, std::vector<ChromaVector>& chroma,
            std::vector<float>& bass);
  /// The same without the kick band.
  bool next(std::vector<float>& out);

  /// Analysing threads for this machine: one per core, at least 1, at most 8.
  static int defaultWorkers();

 private:
  struct Segment {
    std::vector<float> history;  // the samples just before this segment (at most one frame)
    std::vector<float> samples;  // a whole number of hops, except perhaps the last segment
    std::vector<float> values;
    std::vector<float> low;
    std::vector<ChromaVector> chroma;
    std::vector<float> bass;
    bool done = false;
  };

  OfflineEnvelope(std::vector<std::unique_ptr<Onsets>> detectors, std::size_t segmentSamples, Source source);
  void read();
  void work(Onsets& detector);
  void submit(std::unique_ptr<Segment> segment);
  std::unique_ptr<Segment> fresh();

  std::vector<std::unique_ptr<Onsets>> detectors_;
  std::size_t segmentSamples_;
  std::size_t frameSamples_;
  Source source_;

  std::mutex mutex_;
  std::condition_variable workToDo_;               // workers: a segment to start, or stop
  std::condition_variable roomLeft_;               // reader: room for a segment, or stop
  std::condition_variable frontDone_;              // next(): the oldest segment is done, or the end
  std::deque<std::unique_ptr<Segment>> segments_;  // in stream order; front is handed out next
  std::vector<std::unique_ptr<Segment>> spare_;    // handed out, kept for their memory
  std::uint64_t handedOut_ = 0;                    // segments already returned by next()
  std::uint64_t started_ = 0;                      // segments taken by a worker
  std::size_t maxInFlight_;
  bool readerDone_ = false;
  bool stop_ = false;

  std::vector<std::thread> threads_;  // last: started once everything above exists
};

}  // namespace ostinel
