/*
 * Gives the server tests three ways to talk to a port: one whole HTTP exchange, a raw POSIX socket
 * and a WebSocket client. The exchange and the WebSocket client start asynchronous operations and
 * run their io_context on the caller's thread until a handler has set a flag or a deadline passes,
 * which is how they get their timeouts. Between calls nothing runs it, so a WebSocket client takes
 * in no message while its test does something else. The raw socket blocks instead, polling before
 * each receive.
 */
#include <utility>  // before Asio: boost/asio/awaitable.hpp uses std::exchange

#include "tests/remote/web_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace ostinel::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The cast is needed because fractional seconds don't convert by themselves to the clock's whole
// ticks.
Clock::time_point deadlineIn(double sec) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sec));
}

// Runs `io` until `done` holds or the deadline passes; whether it holds.
bool runUntil(asio::io_context& io, const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    // An io_context that ran out of work stays stopped, and would run nothing begun since, until
    // it is restarted.
    if (io.stopped()) io.restart();
    // No handler run means that the time is up or that no work is left; `done` is asked once more,
    // as nothing else will change it.
    if (io.run_one_until(deadline) == 0 && (Clock::now() >= deadline || io.stopped())) return done();
  }
  return true;
}

// Never negative, since poll takes a negative timeout as no limit; under 1 ms left becomes 0, a
// look without waiting.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::optional<HttpReply> exchange(std::uint16_t port, const std::string& request, double timeoutSec,
                                  const std::string& host) {
  asio::io_context io;
  tcp::socket socket(io);
  const auto deadline = deadlineIn(timeoutSec);
  beast::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address(host), port), ec);
  if (ec) return std::nullopt;
  bool written = false;
  // Write and read run together, so an answer sent before the whole request was taken is still
  // read. An error of the write is passed over for the same reason: the answer decides.
  asio::async_write(socket, asio::buffer(request), [&](beast::error_code, std::size_t) { written = true; });
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  bool read = false;
  beast::error_code readError;
  http::async_read(socket, buffer, response, [&](beast::error_code e, std::size_t) {
    read = true;
    readError = e;
  });
  // On a timeout the pending handlers still refer to locals here; nothing runs `io` after the
  // return, so they are dropped uncalled.
  if (!runUntil(
          io, [&] { return read && written; }, deadline) ||
      readError)
    return std::nullopt;
  HttpReply reply;
  reply.status = static_cast<int>(response.result_int());
  for (const auto& field : response) {
    std::string name(field.name_string());
    // tolower is undefined for a negative char, hence the cast through unsigned char.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers[name] = std::string(field.value());
  }
  reply.body = response.body();
  return reply;
}

std::string getRequest(std::string_view target, bool upgrade, std::string_view extra) {
  std::string r = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (upgrade)
    r += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n";
  // Each line in `extra` brings its own line end; the one added below makes the blank line that
  // ends the header. A body goes after the returned text.
  r += extra;
  return r + "\r\n";
}

RawSocket::RawSocket(std::uint16_t port, int receiveBufferBytes, std::uint8_t fromHost) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The early returns leave connected_ false, and the destructor closes whatever was opened.
  if (fd_ < 0) return;
  if (receiveBufferBytes > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + fromHost);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

RawSocket::~RawSocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawSocket::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into an
    // error instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string RawSocket::readHeader(double timeoutSec) {
  const auto deadline = deadlineIn(timeoutSec);
  std::string header;
  // The size is tested first because size() - 4 would wrap round on a shorter string.
  while (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n") != 0) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, millisecondsUntil(deadline)) <= 0) break;
    char c = 0;
    // One byte at a time, so a frame that follows the header stays in the socket. A close or
    // timeout returns the part read so far.
    if (::recv(fd_, &c, 1, 0) != 1) break;
    header += c;
  }
  return header;
}

bool RawSocket::closesWithin(double timeoutSec) {
  const auto deadline = deadlineIn(timeoutSec);
  char scratch[4096];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, millisecondsUntil(deadline)) <= 0) return false;
    // A reset counts as closed, just like an orderly end.
    if (::recv(fd_, scratch, sizeof scratch, 0) <= 0) return true;
  }
}

struct WsClient::Impl {
  // Declared before `ws`, which is built on it and must be destroyed first.
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  bool connected = false;
  bool reading = false;
  bool ended = false;
  beast::flat_buffer in;
  std::optional<std::string> message;
  // The connect, handshake or write under way (one at a time; a read may run alongside).
  std::string outgoing;
  bool stepDone = false;
  beast::error_code stepError;

  // Runs the step `start` begins until it ends or 5 s pass; whether it succeeded. A step that
  // doesn't end leaves the client ended, its handler still holding this.
  template <class Start>
  bool step(Start start) {
    stepDone = false;
    // The trailing pack lets one handler serve connect, handshake and write, whose handlers take
    // different arguments.
    start([this](beast::error_code e, auto&&...) {
      stepError = e;
      stepDone = true;
    });
    if (runUntil(
            io, [this] { return stepDone; }, deadlineIn(5)) &&
        !stepError)
      return true;
    ended = true;
    return false;
  }
};

WsClient::WsClient(std::uint16_t port, const std::string& target, const std::string& host, const std::string& from)
    : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  const tcp::endpoint server(asio::ip::make_address(host), port);
  if (!from.empty()) {
    const tcp::endpoint self(asio::ip::make_address(from), 0);
    beast::error_code ec;
    s.ws.next_layer().open(self.protocol(), ec);
    if (!ec) s.ws.next_layer().bind(self, ec);
    if (ec) return;
  }
  if (!s.step([&](auto handler) { s.ws.next_layer().async_connect(server, handler); })) return;
  s.ws.next_layer().set_option(tcp::no_delay(true));
  const std::string hostHeader = host + ":" + std::to_string(port);
  s.connected = s.step([&](auto handler) { s.ws.async_handshake(hostHeader, target, handler); });
}

WsClient::~WsClient() = default;

bool WsClient::connected() const { return impl_->connected; }

std::optional<std::string> WsClient::read(double timeoutSec) {
  Impl& s = *impl_;
  // A read that timed out stays pending, and the next call waits for that same one: Beast allows
  // one read at a time.
  if (!s.reading && !s.ended) {
    s.reading = true;
    s.ws.async_read(s.in, [&s](beast::error_code ec, std::size_t) {
      s.reading = false;
      if (ec) {
        s.ended = true;
        return;
      }
      s.message = beast::buffers_to_string(s.in.data());
      // Emptied, or the next message would be appended to this one.
      s.in.consume(s.in.size());
    });
  }
  runUntil(
      s.io, [&s] { return !s.reading; }, deadlineIn(timeoutSec));
  return std::exchange(s.message, std::nullopt);
}

bool WsClient::write(std::string_view message, bool binary) {
  Impl& s = *impl_;
  if (s.ended) return false;
  s.ws.binary(binary);
  // Copied because the write refers to these bytes until it ends, which may be after a timeout has
  // returned to the caller.
  s.outgoing = message;
  return s.step([&](auto handler) { s.ws.async_write(asio::buffer(s.outgoing), handler); });
}

bool WsClient::ended() const { return impl_->ended; }

// Beast fills this in when a read meets the close frame, so call read() first.
int WsClient::closeCode() const { return impl_->ws.reason().code; }

}  // namespace ostinel::test
