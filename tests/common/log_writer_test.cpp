// The log writer over real pipes: order, a reader that stops reading, a reader that goes away.

#include "common/log_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ostinel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pipe, both ends closed at the end.
struct Pipe {
  Pipe() { ok = ::pipe2(fds, O_CLOEXEC) == 0; }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int in() const { return fds[1]; }
  // Fills it until the next write blocks.
  void fill() {
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '#');
    while (::write(fds[1], filler.data(), filler.size()) > 0) {}
    ::fcntl(fds[1], F_SETFL, 0);
  }
  // What can be read now, without the filler.
  std::string take() {
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    text.erase(0, text.find_first_not_of('#'));
    return text;
  }
  void closeReader() {
    ::close(fds[0]);
    fds[0] = -1;
  }
  int fds[2] = {-1, -1};
  bool ok = false;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0, eol; (eol = text.find('\n', at)) != std::string::npos; at = eol + 1)
    out.push_back(text.substr(at, eol - at));
  return out;
}

TEST(LogWriter, KeepsTheOrderAcrossBothStreamsAndTheStreamsLines) {
  Pipe both;  // standard output and error on one pipe, as a terminal or a journal takes them
  ASSERT_TRUE(both.ok);
  LogWriter writer(both.in(), both.in());
  writer.write(LogStream::out, "header");
  writer.write(LogStream::err, "Beat found");
  {
    LogLineStream err(writer, LogStream::err);
    err << "Tapped: " << 128 << ".00 BPM\n" << std::flush << "no newline";
  }
  writer.write(LogStream::out, "   3.0s  LOCKED");
  ASSERT_TRUE(writer.drain(Clock::now() + 5s));
  EXPECT_EQ(both.take(), "header\nBeat found\nTapped: 128.00 BPM\nno newline\n   3.0s  LOCKED\n");
  EXPECT_FALSE(writer.failed(LogStream::out) || writer.failed(LogStream::err));
}

// A reader that stops reading holds no caller; what the queue can't hold is counted and told
// once, in its place, when the reader reads again.
TEST(LogWriter, AStuckReaderHoldsNoCallerAndTheLossIsToldOnceItReadsAgain) {
  Pipe out, err;
  ASSERT_TRUE(out.ok && err.ok);
  out.fill();
  LogWriter writer(out.in(), err.in(), {}, 4);
  constexpr int given = 20;
  for (int i = 0; i < given; ++i) writer.write(LogStream::out, std::to_string(i));
  EXPECT_FALSE(writer.drain(Clock::now() + 50ms));
  EXPECT_EQ(err.take(), "");

  std::string written = out.take();  // the reader is back
  ASSERT_TRUE(writer.drain(Clock::now() + 5s));
  writer.write(LogStream::out, "after");
  ASSERT_TRUE(writer.drain(Clock::now() + 5s));
  written += out.take();
  const std::vector<std::string> told = lines(written);
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told.back(), "after");
  // The first line and whichever found room in the queue, in order. (Which ones found room depends
  // on when the writer took the first line: a line that came meanwhile may have found room.)
  EXPECT_EQ(told.front(), "0");
  for (std::size_t i = 1; i + 1 < told.size(); ++i) EXPECT_LT(std::stoi(told[i - 1]), std::stoi(told[i]));
  const std::size_t kept = told.size() - 1;
  EXPECT_LE(kept, 5u);  // the queue and the line the writer held
  // Every line lost is told, once the reader reads again, by counts that add up.
  std::uint64_t lost = 0;
  for (const std::string& line : lines(err.take())) {
    const std::uint64_t count = std::stoull(line);
    EXPECT_EQ(line, logLinesLostMessage(count));
    lost += count;
  }
  EXPECT_EQ(lost, given - kept);
  EXPECT_FALSE(writer.failed(LogStream::out) || writer.failed(LogStream::err));

  // Destroyed while a write blocks: it returns.
  Pipe stuck;
  stuck.fill();
  {
    LogWriter blocked(stuck.in(), err.in());
    blocked.write(LogStream::out, "never read");
    EXPECT_FALSE(blocked.drain(Clock::now() + 20ms));
  }
}

// A reader that went away (EPIPE, no signal) and a full disk: one failure told, that stream's later
// lines dropped, the other stream still written.
TEST(LogWriter, AWriteThatFailsIsToldOnceAndEndsOnlyItsStream) {
  for (const bool disk : {false, true}) {
    SCOPED_TRACE(disk ? "full disk" : "reader gone");
    Pipe gone, err;
    ASSERT_TRUE(gone.ok && err.ok);
    gone.closeReader();
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    std::atomic<int> failures{0};
    {
      LogWriter writer(disk ? full : gone.in(), err.in(), [&](LogStream failed) {
        EXPECT_EQ(failed, LogStream::out);
        ++failures;
      });
      writer.write(LogStream::out, "a");
      writer.write(LogStream::out, "b");
      writer.write(LogStream::err, "c");
      ASSERT_TRUE(writer.drain(Clock::now() + 5s));
      EXPECT_TRUE(writer.failed(LogStream::out));
      EXPECT_FALSE(writer.failed(LogStream::err));
      writer.write(LogStream::out, "d");
      writer.write(LogStream::err, "e");
      ASSERT_TRUE(writer.drain(Clock::now() + 5s));
    }
    ::close(full);
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(err.take(), "c\ne\n");
  }
}

TEST(LogWriter, TellsItsLossInWords) {
  EXPECT_EQ(logLinesLostMessage(1), "1 log line lost");
  EXPECT_EQ(logLinesLostMessage(37), "37 log lines lost");
}

}  // namespace
}  // namespace ostinel
