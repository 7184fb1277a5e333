#pragma once
// A log written from a bounded queue on a thread of its own, so that a standard output or error
// nobody reads (a paused terminal, a stuck pipe, a log collector that hangs) never blocks the
// thread that logs, and a reader that goes away (EPIPE) is a failure to act on, not a signal.
//
// Threads: `write`, `failed` and the stream from any thread (the stream from one at a time);
// `drain` and destruction on the owner's. The writer thread only writes; when it is still blocked
// in a write at destruction it is left to the process's end.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

namespace ostinel {

/// Where a log line goes.
enum class LogStream { out, err };

/// Lines a log holds waiting for its writer; lines beyond them are counted as lost.
inline constexpr std::size_t logQueueLines = 256;

/// "3 log lines lost" (or "1 log line lost"). Pure.
std::string logLinesLostMessage(std::uint64_t count);

/// Writes lines to two descriptors, in the order they were given, from a thread of its own.
class LogWriter {
 public:
  /// Writes to copies of `outFd` and `errFd` (the owner's are never closed here). `onFailure` runs on the writer thread
  /// when a stream's first write fails. Throws std::system_error when no thread can be made.
  LogWriter(int outFd, int errFd, std::function<void(LogStream)> onFailure = {},
            std::size_t capacityLines = logQueueLines);
  /// Stops the writer; never waits for a write that blocks.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  /// Any thread, never blocks on a descriptor: queues `line` (its newline is added) for `to`, or
  /// counts it as lost when the queue is full. The count is told on the error stream, as
  /// `logLinesLostMessage`, once the writer gets to write again. Lines for a stream that failed
  /// are dropped.
  void write(LogStream to, std::string line);
  /// Any thread: true once a write to `stream` failed (a closed pipe, a full disk).
  bool failed(LogStream stream) const;
  /// Owner's thread: waits until every line given so far is written or dropped, at most until
  /// `deadline`. True when nothing is left.
  bool drain(std::chrono::steady_clock::time_point deadline);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;  // the writer thread holds it too: it may outlive this
  std::thread thread_;
};

/// An ostream whose every complete line is one line of a `LogWriter`'s stream; a line without its
/// newline yet waits for it (or for destruction). One thread at a time, as any ostream.
class LogLineStream : public std::ostream {
 public:
  /// Lines go to `writer`'s stream `to`; `writer` must outlive this.
  LogLineStream(LogWriter& writer, LogStream to);
  ~LogLineStream() override;

 private:
  class Buffer : public std::streambuf {
   public:
    Buffer(LogWriter& writer, LogStream to) : writer_(writer), to_(to) {}
    void flushPartial();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    LogWriter& writer_;
    LogStream to_;
    std::string line_;
  };
  Buffer buffer_;
};

}  // namespace ostinel
