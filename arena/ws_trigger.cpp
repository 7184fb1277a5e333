// WebSocket presses on Boost.Beast: one io_context thread per WsTrigger, every step under a watchdog.
#include <utility>  // before Asio: boost/asio/awaitable.hpp uses std::exchange

#include "arena/ws_trigger.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace ostinel::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct WsTrigger::Worker {
  asio::io_context io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{io.get_executor()};
  std::atomic<int> pending{0};
  std::thread thread;
};

namespace {

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// One press: connect, handshake, send the frames, wait until closeAt, close with 1000.
// Handlers hold the connection; it ends when the chain ends, whatever the outcome.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::io_context& io, std::atomic<int>& pending, WsPress press, Clock::time_point closeAt)
      : pending_(pending),
        press_(std::move(press)),
        closeAt_(closeAt),
        resolver_(io),
        ws_(io),
        watchdog_(io),
        closeTimer_(io) {}

  ~Connection() { pending_.fetch_sub(1); }

  void start() {
    arm();
    beast::error_code ec;
    const auto address = asio::ip::make_address(press_.host, ec);
    if (!ec) {
      unsigned long port = 0;
      try {
        port = std::stoul(press_.port);
      } catch (const std::exception&) {
        return finish();
      }
      const tcp::endpoint endpoint{address, static_cast<unsigned short>(port)};
      ws_.next_layer().async_connect(endpoint,
                                     [self = shared_from_this()](beast::error_code e) { self->onConnect(e); });
      return;
    }
    resolver_.async_resolve(press_.host, press_.port,
                            [self = shared_from_this()](beast::error_code e, tcp::resolver::results_type results) {
                              if (e) return self->finish();
                              asio::async_connect(
                                  self->ws_.next_layer(), results,
                                  [self](beast::error_code e2, const tcp::endpoint&) { self->onConnect(e2); });
                            });
  }

 private:
  // (Re)starts the step's time limit; a stale expiry is told apart by its generation.
  void arm() {
    const unsigned generation = ++generation_;
    watchdog_.expires_after(seconds(WsTrigger::stepTimeoutSec));
    watchdog_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
      if (ec || generation != self->generation_) return;
      self->resolver_.cancel();
      beast::error_code ignored;
      self->ws_.next_layer().close(ignored);
    });
  }

  void finish() {
    ++generation_;
    watchdog_.cancel();
    closeTimer_.cancel();
  }

  void onConnect(beast::error_code ec) {
    if (ec) return finish();
    beast::error_code ignored;
    ws_.next_layer().set_option(tcp::no_delay(true), ignored);  // else the second frame waits for an ACK
    arm();
    ws_.async_handshake(press_.hostHeader, press_.target, [self = shared_from_this()](beast::error_code e) {
      if (e) return self->finish();
      self->ws_.text(true);
      if (self->press_.framesAt) return self->waitForFrames();
      self->arm();
      self->writeNext();
    });
  }

  void waitForFrames() {
    ++generation_;
    watchdog_.cancel();
    closeTimer_.expires_at(*press_.framesAt);
    closeTimer_.async_wait([self = shared_from_this()](beast::error_code e) {
      if (e) return self->finish();
      self->arm();
      self->writeNext();
    });
  }

  void writeNext() {
    if (next_ == press_.frames.size()) return waitToClose();
    ws_.async_write(asio::buffer(press_.frames[next_]), [self = shared_from_this()](beast::error_code e, std::size_t) {
      if (e) return self->finish();
      ++self->next_;
      self->writeNext();
    });
  }

  void waitToClose() {
    ++generation_;
    watchdog_.cancel();
    closeTimer_.expires_at(closeAt_);
    closeTimer_.async_wait([self = shared_from_this()](beast::error_code e) {
      if (e) return self->finish();
      self->arm();
      self->ws_.async_close(websocket::close_code::normal, [self](beast::error_code) { self->finish(); });
    });
  }

  std::atomic<int>& pending_;
  WsPress press_;
  Clock::time_point closeAt_;
  tcp::resolver resolver_;
  websocket::stream<tcp::socket> ws_;
  asio::steady_timer watchdog_;
  asio::steady_timer closeTimer_;
  unsigned generation_ = 0;
  std::size_t next_ = 0;
};

}  // namespace

WsTrigger::WsTrigger() = default;

WsTrigger::~WsTrigger() {
  std::lock_guard lock(mutex_);
  if (!worker_) return;
  Worker* w = worker_.get();
  // Idle: the thread ends at once. Busy: it finishes the presses in flight within their bounds,
  // holding the worker itself, so the owner need not wait for the close delay. The guard is
  // released only after join/detach is decided: until then the thread cannot end.
  const bool idle = w->pending.load() == 0;
  if (!idle) w->thread.detach();
  asio::post(w->io, [w] { w->guard.reset(); });
  if (idle) w->thread.join();
}

bool WsTrigger::send(WsPress press) {
  std::lock_guard lock(mutex_);
  if (!worker_) {
    worker_ = std::make_shared<Worker>();
    worker_->thread = std::thread([w = worker_] {
      for (;;) {
        try {
          w->io.run();
          return;
        } catch (const std::exception&) {
          // A failing handler ends its own press only; keep running the others.
        }
      }
    });
  }
  if (worker_->pending.load() >= maxPending) return false;
  worker_->pending.fetch_add(1);
  const Clock::time_point closeAt =
      std::max(Clock::now(), press.framesAt.value_or(Clock::time_point())) + seconds(press.closeAfterSec);
  asio::post(worker_->io, [w = worker_.get(), p = std::move(press), closeAt]() mutable {
    std::make_shared<Connection>(w->io, w->pending, std::move(p), closeAt)->start();
  });
  return true;
}

}  // namespace ostinel::detail
