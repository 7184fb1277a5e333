// The Arena test double's server: one io_context thread that accepts connections and runs their
// sessions (http_session, ws_session) over the shared state (double_state).
#include <utility>  // before Asio: boost/asio/awaitable.hpp uses std::exchange

#include "tools/arena_double/arena_double.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tools/arena_double/composition.h"
#include "tools/arena_double/double_state.h"
#include "tools/arena_double/http_session.h"

namespace ostinel {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using arena_double::clampTempo;

// Member order matters: options comes before state, whose constructor reads it, and io comes after
// state but before the acceptor and timer that run on it. Sessions refer to state, so it has to
// outlive the handlers io still holds when it is destroyed.
struct ArenaDouble::Impl {
  explicit Impl(Options o) : options(std::move(o)), state(options.log, clampTempo(options.tempo)) {}

  void log(const std::string& line) const { state.log(line); }
  void accept();

  Options options;
  arena_double::DoubleState state;

  bool listening = false;
  std::uint16_t port = 0;

  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};
  std::thread thread;
};

// Keeps one accept outstanding: its handler starts a session and then calls accept() again. While
// a retry is pending, the timer's handler carries the chain on instead.
void ArenaDouble::Impl::accept() {
  acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors or similar: try again shortly instead of spinning.
      log("accept failed: " + ec.message());
      acceptRetry.expires_after(std::chrono::milliseconds(50));
      acceptRetry.async_wait([this](boost::system::error_code e) {
        if (!e) accept();
      });
      return;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    {
      // Test threads read the counter through connectionCount() while this runs on the server
      // thread.
      std::lock_guard lock(state.mutex);
      ++state.connections;
    }
    log("connection " + std::to_string(state.connections));
    arena_double::startHttpSession(state, std::move(socket));
    accept();
  });
}

ArenaDouble::ArenaDouble() : ArenaDouble(Options{}) {}

// On failure it returns early with listening false, port 0 and no thread, so callers have to check
// ok() before using port() or host().
ArenaDouble::ArenaDouble(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl& d = *impl_;
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(d.options.bindAddress, ec);
  if (ec) {
    d.log("bad bind address " + d.options.bindAddress);
    return;
  }
  const tcp::endpoint endpoint{address, d.options.port};
  d.acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the one before it succeeded, so ec still holds the first error when it
  // is logged below.
  if (!ec) d.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) d.acceptor.bind(endpoint, ec);
  if (!ec) d.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    d.log("can't listen on " + d.options.bindAddress + ":" + std::to_string(d.options.port) + ": " + ec.message());
    boost::system::error_code ignored;
    d.acceptor.close(ignored);
    return;
  }
  // With port 0 in the options the system picks the port, so the real one is read back from the
  // socket.
  d.port = d.acceptor.local_endpoint(ec).port();
  d.listening = true;
  // Queued before the thread starts: run() returns at once when an io_context has no work, and the
  // server would end there.
  d.accept();
  d.thread = std::thread([&d] {
    for (;;) {
      try {
        // An exception from a handler leaves run() without stopping the context, so the loop can
        // call it again with no restart(). A normal return means stop() was called or no work is
        // left.
        d.io.run();
        return;
      } catch (const std::exception& e) {
        // A handler must never take the server down: log and keep serving.
        d.log(std::string("error in a handler: ") + e.what());
      }
    }
  });
}

// The thread exists only if listening worked. It is joined before impl_ goes, since its handlers
// use the state; requests still stalled or delayed at that point get no answer.
ArenaDouble::~ArenaDouble() {
  Impl& d = *impl_;
  if (d.thread.joinable()) {
    d.io.stop();
    d.thread.join();
  }
}

bool ArenaDouble::ok() const { return impl_->listening; }
std::uint16_t ArenaDouble::port() const { return impl_->port; }

std::string ArenaDouble::host() const {
  const std::string& a = impl_->options.bindAddress;
  // A colon marks an IPv6 address, which needs brackets before a port: "::1" with port 8080 gives
  // "[::1]:8080".
  const bool v6 = a.find(':') != std::string::npos;
  return (v6 ? "[" + a + "]" : a) + ":" + std::to_string(impl_->port);
}

double ArenaDouble::tempo() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.tempo;
}

void ArenaDouble::setTempo(double bpm) {
  // Clamping would let NaN through, as its comparisons are false, so non-finite values leave the
  // tempo unchanged.
  if (!std::isfinite(bpm)) return;
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.tempo = clampTempo(bpm);
}

std::vector<double> ArenaDouble::puts() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.puts;
}

std::vector<DoubleRequest> ArenaDouble::requests() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.requests;
}

std::vector<double> ArenaDouble::pressTimes() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.pressedAtSec;
}

int ArenaDouble::presses() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.presses;
}

int ArenaDouble::connectionCount() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.connections;
}

int ArenaDouble::webSocketCount() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.webSockets;
}

std::vector<DoubleFrame> ArenaDouble::frames() const {
  std::lock_guard lock(impl_->state.mutex);
  return impl_->state.frames;
}

std::optional<std::int64_t> ArenaDouble::parameterId(const std::string& name) const {
  return arena_double::parameterIdOf(name);
}

// Skips the clamp on purpose; a later setTempo() or an applied PUT brings the tempo back into
// range.
void ArenaDouble::setTempoUnchecked(double bpm) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.tempo = bpm;
}

// Leaves a status set earlier in force, unlike applyFault(), which replaces both.
void ArenaDouble::setFault(Fault fault) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.setFaultLocked(fault);
}

void ArenaDouble::applyFault(const FaultSetting& setting) {
  // One lock covers both fields, so a request can't see the new fault with the old status.
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.setFaultLocked(setting.fault);
  impl_->state.status = setting.status;
}

std::optional<ArenaDouble::FaultSetting> ArenaDouble::parseFault(const std::string& word) {
  if (word == "none") return FaultSetting{Fault::none, 0};
  if (word == "stall") return FaultSetting{Fault::stall, 0};
  if (word == "drop") return FaultSetting{Fault::drop, 0};
  const std::string prefix = "status ";
  // "status 503" has 7 + 3 characters and passes. "status 99" fails on length and "status 600" on
  // the range. With exactly three digits checked, stoi can't throw.
  if (word.size() == prefix.size() + 3 && word.compare(0, prefix.size(), prefix) == 0 &&
      std::all_of(word.begin() + 7, word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int code = std::stoi(word.substr(prefix.size()));
    if (code >= 200 && code <= 599) return FaultSetting{Fault::none, code};
  }
  return std::nullopt;
}

void ArenaDouble::setDelay(double seconds) {
  std::lock_guard lock(impl_->state.mutex);
  // Negative and non-finite delays become 0. A request copies the delay once it is read, so those
  // already waiting keep the old one.
  impl_->state.delaySec = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
}

void ArenaDouble::setStatus(int code) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.status = (code >= 200 && code <= 599) ? code : 0;
}

void ArenaDouble::setRawComposition(std::optional<std::string> body) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.raw = std::move(body);
}

void ArenaDouble::setRefuseWebSocket(bool refuse) {
  std::lock_guard lock(impl_->state.mutex);
  impl_->state.refuseWebSocket = refuse;
}

// Takes no lock here because the state's method does; locking this non-recursive mutex twice would
// deadlock.
std::string ArenaDouble::compositionText() const { return impl_->state.compositionText(); }

}  // namespace ostinel
