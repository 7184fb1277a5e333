#include "common/log_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace ostinel {

namespace {

// False when `text` can't be written whole to `fd`. Waits as long as the descriptor blocks.
bool writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor another process made non-blocking (a shared terminal): wait as a blocking one would.
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
    } else {
      return false;
    }
  }
  return true;
}

std::size_t index(LogStream to) { return to == LogStream::out ? 0 : 1; }

}  // namespace

std::string logLinesLostMessage(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " log line lost" : " log lines lost");
}

struct LogWriter::Shared {
  struct Entry {
    LogStream to;
    std::string text;          // with its newline
    std::uint64_t lostBefore;  // lines dropped just before this one
  };

  // The writer's own copies of the owner's descriptors, closed when it ends: a writer left blocked
  // past its owner never writes to a number the owner has closed and used again.
  std::array<int, 2> fds{-1, -1};
  std::size_t capacity;
  std::mutex mutex;
  std::condition_variable wake;  // a line, a loss to tell or the stop
  std::condition_variable idle;  // nothing left to write
  std::deque<Entry> queue;
  std::uint64_t lost = 0;  // dropped since the last line queued
  bool busy = false;       // the writer is writing, outside the lock
  bool stop = false;
  std::array<bool, 2> broken{false, false};
  std::function<void(LogStream)> onFailure;

  bool drained() const { return queue.empty() && lost == 0 && !busy; }
  void run();
  ~Shared() {
    for (std::size_t i = 0; i < 2; ++i)
      if (owned[i]) ::close(fds[i]);
  }
  std::array<bool, 2> owned{false, false};
};

void LogWriter::Shared::run() {
  // A reader that went away is EPIPE here, never a signal that ends the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  std::unique_lock lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return stop || !queue.empty() || lost > 0; });
    if (stop) return;
    std::optional<Entry> entry;
    std::uint64_t lostNow = 0;
    if (!queue.empty()) {
      entry = std::move(queue.front());
      queue.pop_front();
      lostNow = entry->lostBefore;
    } else {
      lostNow = std::exchange(lost, 0);
    }
    const bool tellLost = lostNow > 0 && !broken[index(LogStream::err)];
    const bool writeEntry = entry && !broken[index(entry->to)];
    busy = true;
    lock.unlock();
    std::optional<LogStream> broke;
    if (tellLost && !writeAll(fds[index(LogStream::err)], logLinesLostMessage(lostNow) + '\n')) broke = LogStream::err;
    if (writeEntry && !broke && !writeAll(fds[index(entry->to)], entry->text)) broke = entry->to;
    lock.lock();
    busy = false;
    std::function<void(LogStream)> tell;
    if (broke) {
      broken[index(*broke)] = true;
      tell = onFailure;
    }
    if (drained()) idle.notify_all();
    if (tell) {
      lock.unlock();
      tell(*broke);
      lock.lock();
    }
  }
}

LogWriter::LogWriter(int outFd, int errFd, std::function<void(LogStream)> onFailure, std::size_t capacityLines)
    : shared_(std::make_shared<Shared>()) {
  // Without a copy (no descriptor left), the owner's own serves.
  for (std::size_t i = 0; i < 2; ++i) {
    const int fd = i == 0 ? outFd : errFd;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    shared_->fds[i] = copy >= 0 ? copy : fd;
    shared_->owned[i] = copy >= 0;
  }
  shared_->capacity = capacityLines;
  shared_->onFailure = std::move(onFailure);
  thread_ = std::thread([shared = shared_] { shared->run(); });
}

LogWriter::~LogWriter() {
  bool blocked = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    shared_->onFailure = nullptr;  // nothing of the owner's is called after this
    blocked = shared_->busy;
  }
  shared_->wake.notify_all();
  // A write that blocks may never return: the thread keeps what it uses and ends with the process.
  if (blocked) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void LogWriter::write(LogStream to, std::string line) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stop || shared_->broken[index(to)]) return;
    if (shared_->queue.size() >= shared_->capacity) {
      ++shared_->lost;
      return;
    }
    line += '\n';
    shared_->queue.push_back({to, std::move(line), std::exchange(shared_->lost, 0)});
  }
  shared_->wake.notify_one();
}

bool LogWriter::failed(LogStream stream) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->broken[index(stream)];
}

bool LogWriter::drain(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(shared_->mutex);
  return shared_->idle.wait_until(lock, deadline, [this] { return shared_->drained(); });
}

LogLineStream::LogLineStream(LogWriter& writer, LogStream to) : std::ostream(nullptr), buffer_(writer, to) {
  rdbuf(&buffer_);
}

LogLineStream::~LogLineStream() { buffer_.flushPartial(); }

void LogLineStream::Buffer::flushPartial() {
  if (!line_.empty()) writer_.write(to_, std::exchange(line_, {}));
}

LogLineStream::Buffer::int_type LogLineStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  if (ch == '\n') {
    writer_.write(to_, std::exchange(line_, {}));
  } else {
    line_ += ch;
  }
  return c;
}

std::streamsize LogLineStream::Buffer::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) overflow(traits_type::to_int_type(s[i]));
  return n;
}

}  // namespace ostinel
