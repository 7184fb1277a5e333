// The remote page's server on Boost.Beast: one io_context thread; each connection is a chain of
// handlers that hold its session, so stopping the thread and destroying the io_context ends them all.
#include <utility>  // before Asio: boost/asio/awaitable.hpp uses std::exchange

#include "remote/web_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "remote/page_command.h"
#include "remote/web_token.h"

namespace ostinel {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// After a response, what the client still sends is read and dropped this long before closing:
// closing with unread bytes sends a reset, which can destroy the response before it is read, s.
constexpr double lingerSec = 1;
// Read size while lingering, bytes.
constexpr std::size_t lingerReadBytes = 1024;
// A WebSocket client silent this long gets a ping; silent as long again, it is closed, s.
constexpr double idlePingSec = 15;
// After a failed accept (out of descriptors, say) the next one waits this long, s.
constexpr double acceptRetrySec = 0.1;
// The window `maxCommandsPerSec` counts in, s.
constexpr double commandWindowSec = 1;
// What the request buffer may hold: past the header limit, so that the parser is what says "too large", bytes.
constexpr std::size_t requestBufferBytes = 2 * WebServer::maxRequestBytes;
constexpr std::size_t maxHostHeaderBytes = 255;

constexpr std::string_view pagePath = "/";
constexpr std::string_view socketPath = "/ws";
constexpr char pageContentType[] = "text/html; charset=utf-8";

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

// The address the way a person reads it: an IPv4 client of a dual-stack socket without "::ffff:".
std::string addressText(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  return address.to_string();
}

// Headers on every response: nothing kept, the token (in the URL) never passed on, no guessing types.
template <class Message>
void setCommonHeaders(Message& m) {
  m.set(http::field::cache_control, "no-store");
  m.set("Referrer-Policy", "no-referrer");
  m.set("X-Content-Type-Options", "nosniff");
}

// A Host header fit to name in the page's policy (a name or address and a port, nothing more).
bool isPlainHost(std::string_view host) {
  if (host.empty() || host.size() > maxHostHeaderBytes) return false;
  for (const char c : host) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == ':' || c == '[' || c == ']';
    if (!plain) return false;
  }
  return true;
}

// The page may run its own inline script and style, use fonts and its icon inside it and talk back to where it
// came from.
std::string pagePolicy(std::string_view host) {
  std::string connect = "'self'";
  // Older browsers don't count ws: as 'self'.
  if (isPlainHost(host)) connect += " ws://" + std::string(host);
  return "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; font-src data:; img-src data:; "
         "connect-src " +
         connect + "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

// "127.0.0.1:8000", "[::1]:8000"; every address shows as 0.0.0.0.
std::string placeText(const std::string& host, std::uint16_t port) {
  const std::string shown = host.empty() ? "0.0.0.0" : host;
  const bool v6 = shown.find(':') != std::string::npos && shown.front() != '[';
  return (v6 ? "[" + shown + "]" : shown) + ":" + std::to_string(port);
}

// Connections yet to show the token, oldest first, by client address (the io thread's own). When every
// place is taken, a newcomer takes the place of the oldest connection from the address holding the
// most: hosts that hold many can keep nobody else out, the page's owner least of all.
class WaitingConnections {
 public:
  // Ends a connection whose place was taken; called once, after it has left the list.
  using Drop = std::function<void()>;
  struct Entry {
    asio::ip::address address;
    Drop drop;
  };
  using Place = std::list<Entry>::iterator;

  // Whether `address` has a place left in its share.
  bool admits(const asio::ip::address& address) const {
    const auto it = byAddress_.find(address);
    return it == byAddress_.end() || it->second < WebServer::maxConnectionsPerAddress;
  }
  Place add(const asio::ip::address& address, Drop drop) {
    if (entries_.size() >= WebServer::maxWaitingConnections) dropOne();
    ++byAddress_[address];
    return entries_.insert(entries_.end(), Entry{address, std::move(drop)});
  }
  void remove(Place place) {
    const auto it = byAddress_.find(place->address);
    if (--it->second == 0) byAddress_.erase(it);
    entries_.erase(place);
  }

 private:
  void dropOne() {
    std::size_t most = 0;
    for (const auto& [address, count] : byAddress_) most = std::max(most, count);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (byAddress_.at(it->address) != most) continue;
      const Drop drop = std::move(it->drop);
      remove(it);
      if (drop) drop();
      return;
    }
  }

  std::list<Entry> entries_;
  std::map<asio::ip::address, std::size_t> byAddress_;
};

// Each client address's latest failed tokens (a request without the right one, or not HTTP at all),
// the io thread's own. An address with maxFailedTokensPerAddress inside the window is refused until
// the oldest of them is out of it; other addresses are never held by it.
class FailedTokens {
 public:
  explicit FailedTokens(double windowSec) : window_(seconds(windowSec)) {}

  bool refuses(const asio::ip::address& address, Clock::time_point now) const {
    const auto it = byAddress_.find(address);
    return it != byAddress_.end() && it->second.size() == WebServer::maxFailedTokensPerAddress &&
           now - it->second.front() < window_;
  }
  void add(const asio::ip::address& address, Clock::time_point now) {
    if (!byAddress_.contains(address) && byAddress_.size() >= maxAddresses) forget(now);
    std::deque<Clock::time_point>& times = byAddress_[address];
    if (times.size() == WebServer::maxFailedTokensPerAddress) times.pop_front();
    times.push_back(now);
  }

 private:
  // Addresses kept at once: past it, those whose failures are all out of the window go first.
  static constexpr std::size_t maxAddresses = 1024;

  void forget(Clock::time_point now) {
    std::erase_if(byAddress_, [&](const auto& entry) { return now - entry.second.back() >= window_; });
    if (byAddress_.size() < maxAddresses) return;
    byAddress_.erase(std::min_element(byAddress_.begin(), byAddress_.end(),
                                      [](const auto& a, const auto& b) { return a.second.back() < b.second.back(); }));
  }

  const Clock::duration window_;
  std::map<asio::ip::address, std::deque<Clock::time_point>> byAddress_;
};

// Counts a connection past its token for as long as it is held; moves from the HTTP session to the WebSocket one.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::size_t& count) : count_(&count) { ++*count_; }
  ConnectionSlot(ConnectionSlot&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (count_) --*count_;
  }

 private:
  std::size_t* count_;
};

// Whether a client's command fits in the rate: at most maxCommandsPerSec in any window of commandWindowSec.
class CommandRate {
 public:
  bool take(Clock::time_point now) {
    if (times_.size() == capacity) {
      if (now - times_.front() < seconds(commandWindowSec)) return false;
      times_.pop_front();
    }
    times_.push_back(now);
    return true;
  }

 private:
  static constexpr auto capacity = static_cast<std::size_t>(WebServer::maxCommandsPerSec * commandWindowSec);
  std::deque<Clock::time_point> times_;
};

class WsSession;

// The server itself; its sessions reach it by reference, which holds because the io_context (and
// with it every session) goes before the members the sessions use.
class Server final : public WebServer {
 public:
  Server(const WebServerOptions& options, CommandHandler onCommand)
      : options_(options), onCommand_(std::move(onCommand)), failedTokens_(options.failedTokenWindowSec) {}

  ~Server() override {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::uint16_t port() const override { return port_; }

  void publish(std::string stateJson) override {
    auto state = std::make_shared<const std::string>(std::move(stateJson));
    bool post = false;
    {
      std::lock_guard lock(mutex_);
      state.swap(published_);  // the one replaced is freed outside the lock
      post = !handOffPosted_;
      handOffPosted_ = true;
    }
    if (post) asio::post(io_, [this] { handOff(); });
  }

  std::size_t clients() const override { return clients_.load(); }

  // Binds; the reason when it can't.
  std::optional<std::string> listen(const tcp::endpoint& endpoint) {
    beast::error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec && endpoint.address().is_v6() && endpoint.address().is_unspecified())
      acceptor_.set_option(asio::ip::v6_only(false), ec);  // every address: IPv4 clients too
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(tcp::socket::max_listen_connections, ec);
    if (!ec) port_ = acceptor_.local_endpoint(ec).port();
    if (!ec) return std::nullopt;
    beast::error_code ignored;
    acceptor_.close(ignored);
    return ec.message();
  }

  void run() {
    accept();
    thread_ = std::thread([this] {
      for (;;) {
        try {
          io_.run();
          return;
        } catch (const std::exception&) {
          // A throwing handler ends its own connection only; the others go on.
        }
      }
    });
  }

  // For the sessions, on the io thread.
  const WebServerOptions& options() const { return options_; }
  WaitingConnections& waiting() { return waiting_; }
  void failedToken(const asio::ip::address& address) { failedTokens_.add(address, Clock::now()); }
  // A place for a connection past its token; none when every one is held.
  std::optional<ConnectionSlot> provenSlot() {
    if (proven_ >= WebServer::maxConnections) return std::nullopt;
    return std::optional<ConnectionSlot>(std::in_place, proven_);
  }
  void take(Command command) {
    if (onCommand_) onCommand_(std::move(command));
  }
  void attach(WsSession* session);
  void detach(WsSession* session) {
    sessions_.erase(session);
    clients_.fetch_sub(1);
  }

 private:
  void accept();
  void handOff();

  const WebServerOptions options_;
  const CommandHandler onCommand_;
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> clients_{0};

  // The io thread's own.
  WaitingConnections waiting_;
  FailedTokens failedTokens_;
  std::size_t proven_ = 0;
  std::set<WsSession*> sessions_;
  std::shared_ptr<const std::string> handedOut_;

  // From publish to the io thread: the newest state, and whether a hand-off is already on its way.
  std::mutex mutex_;
  std::shared_ptr<const std::string> published_;
  bool handOffPosted_ = false;

  asio::io_context io_{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard_{io_.get_executor()};
  tcp::acceptor acceptor_{io_};
  asio::steady_timer acceptRetry_{io_};
  std::thread thread_;
};

// One WebSocket client: commands in, the newest state out, one write at a time.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(Server& server, beast::tcp_stream stream, ConnectionSlot slot, std::string from)
      : server_(server),
        slot_(std::move(slot)),
        from_(std::move(from)),
        ws_(std::move(stream)),
        paceTimer_(ws_.get_executor()),
        stallTimer_(ws_.get_executor()) {}

  ~WsSession() {
    if (attached_) server_.detach(this);
  }

  void start(http::request<http::empty_body> request) {
    request_ = std::move(request);
    beast::get_lowest_layer(ws_).expires_never();  // the WebSocket's own timeouts from here
    ws_.set_option(websocket::stream_base::timeout{seconds(WebServer::answerTimeoutSec), seconds(idlePingSec),
                                                   /*keep_alive_pings=*/true});
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& r) { setCommonHeaders(r); }));
    ws_.read_message_max(WebServer::maxFrameBytes);
    ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) { self->onAccepted(ec); });
  }

  // The newest state; replaces one not yet sent.
  void offer(std::shared_ptr<const std::string> state) {
    if (!attached_ || closed_ || !state) return;
    pending_ = std::move(state);
    send();
  }

 private:
  void onAccepted(beast::error_code ec) {
    if (ec) return;
    ws_.text(true);
    attached_ = true;
    server_.attach(this);
    read();
  }

  void read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) return close();  // closed, timed out, or a message past maxFrameBytes (Beast sent 1009)
    if (ws_.got_text()) {
      const std::string message = beast::buffers_to_string(in_.data());
      // The rate counts every message, so that junk costs no more parsing than commands do.
      if (rate_.take(Clock::now())) {
        if (auto command = parsePageCommand(message, from_)) server_.take(std::move(*command));
      }
    }
    in_.consume(in_.size());
    read();
  }

  void send() {
    if (closed_ || writing_ || !pending_) return;
    if (sent_ && *pending_ == *sent_) {
      pending_.reset();
      return;
    }
    const Clock::time_point now = Clock::now();
    const Clock::time_point due = lastSendAt_ + seconds(WebServer::sendEverySec);
    if (sent_ && now < due) {
      if (paceArmed_) return;
      paceArmed_ = true;
      paceTimer_.expires_at(due);
      paceTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        self->paceArmed_ = false;
        if (!ec) self->send();
      });
      return;
    }
    writing_ = std::move(pending_);
    lastSendAt_ = now;
    const unsigned write = ++writeCount_;
    stallTimer_.expires_after(seconds(WebServer::stalledSendSec));
    stallTimer_.async_wait([self = shared_from_this(), write](beast::error_code ec) {
      if (!ec && self->writing_ && write == self->writeCount_) self->close();
    });
    ws_.async_write(asio::buffer(*writing_),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWritten(ec); });
  }

  void onWritten(beast::error_code ec) {
    stallTimer_.cancel();
    if (ec) return close();
    sent_ = std::move(writing_);
    send();
  }

  // Ends the connection at once: the read and a write in flight finish with an error.
  void close() {
    if (closed_) return;
    closed_ = true;
    pending_.reset();
    paceTimer_.cancel();
    stallTimer_.cancel();
    beast::get_lowest_layer(ws_).close();
  }

  Server& server_;
  ConnectionSlot slot_;
  const std::string from_;
  websocket::stream<beast::tcp_stream> ws_;
  http::request<http::empty_body> request_;
  beast::flat_buffer in_;
  asio::steady_timer paceTimer_;
  asio::steady_timer stallTimer_;
  std::shared_ptr<const std::string> pending_;  // newest not yet sent
  std::shared_ptr<const std::string> writing_;  // in flight
  std::shared_ptr<const std::string> sent_;     // last sent whole
  Clock::time_point lastSendAt_{};
  unsigned writeCount_ = 0;
  bool attached_ = false;
  bool closed_ = false;
  bool paceArmed_ = false;
  CommandRate rate_;
};

// One HTTP request: the page, a refusal, or the way to a WebSocket session.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Server& server, tcp::socket socket, const asio::ip::address& peer)
      : server_(server), peer_(peer), from_(addressText(peer)), stream_(std::move(socket)) {}

  ~HttpSession() {
    if (waiting_) server_.waiting().remove(*waiting_);
  }

  void start() {
    waiting_ = server_.waiting().add(peer_, [weak = weak_from_this()] {
      if (const auto self = weak.lock()) self->dropped();
    });
    stream_.expires_after(seconds(server_.options().headDeadlineSec));  // the whole head, however it trickles in
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(WebServer::maxRequestBytes));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

 private:
  // Its place was given to a newcomer.
  void dropped() {
    waiting_.reset();
    stream_.close();
  }

  // Answers a request that failed before or at its token, and counts it against the address.
  void refuse(http::status status) {
    server_.failedToken(peer_);
    respond(status);
  }

  void onHeader(beast::error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return refuse(http::status::request_header_fields_too_large);
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return;
    if (ec) {
      if (ec.category() == http::make_error_code(http::error::bad_target).category())
        return refuse(http::status::bad_request);
      return;  // timed out (the stream is closed), dropped or reset
    }
    const auto& request = parser_->get();
    if (static_cast<std::size_t>(std::distance(request.begin(), request.end())) > WebServer::maxHeaderFields)
      return refuse(http::status::request_header_fields_too_large);

    const std::string_view target = view(request.target());
    const std::optional<std::string_view> token = webTokenInTarget(target);
    if (!token || !webTokenMatches(*token, server_.options().token)) return refuse(http::status::forbidden);

    server_.waiting().remove(*waiting_);
    waiting_.reset();
    if (std::optional<ConnectionSlot> slot = server_.provenSlot()) slot_.emplace(std::move(*slot));
    if (!slot_) return respond(http::status::service_unavailable);

    const std::string_view path = target.substr(0, target.find('?'));
    if (path != pagePath && path != socketPath) return respond(http::status::not_found);
    if (request.method() != http::verb::get) return respond(http::status::method_not_allowed);
    if (parser_->chunked() || parser_->content_length().value_or(0) > 0)
      return respond(http::status::payload_too_large);
    if (path == pagePath) return respond(http::status::ok);
    if (!websocket::is_upgrade(request)) return respond(http::status::upgrade_required);

    std::make_shared<WsSession>(server_, std::move(stream_), std::move(*slot_), std::move(from_))
        ->start(parser_->release());
  }

  // Answers and closes: the page for 200, an empty body for everything else.
  void respond(http::status status) {
    response_.version(11);
    response_.result(status);
    setCommonHeaders(response_);
    if (status == http::status::ok) {
      const std::string_view page = server_.options().page;
      response_.set(http::field::content_type, pageContentType);
      response_.set("Content-Security-Policy", pagePolicy(view(parser_->get()[http::field::host])));
      response_.body() = beast::span<const char>(page.data(), page.size());
    }
    if (status == http::status::method_not_allowed) response_.set(http::field::allow, "GET");
    if (status == http::status::upgrade_required) response_.set(http::field::upgrade, "websocket");
    response_.keep_alive(false);
    response_.prepare_payload();
    stream_.expires_after(seconds(WebServer::answerTimeoutSec));
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec) self->linger();
    });
  }

  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(seconds(lingerSec));
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec) self->drain();
    });
  }

  Server& server_;
  const asio::ip::address peer_;
  std::optional<WaitingConnections::Place> waiting_;  // until the token is shown
  std::optional<ConnectionSlot> slot_;                // from then on
  std::string from_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_{requestBufferBytes};
  std::optional<http::request_parser<http::empty_body>> parser_;
  http::response<http::span_body<const char>> response_;
  std::array<char, lingerReadBytes> scratch_{};
};

void Server::attach(WsSession* session) {
  sessions_.insert(session);
  clients_.fetch_add(1);
  session->offer(handedOut_);  // the newest state at once
}

void Server::accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      acceptRetry_.expires_after(seconds(acceptRetrySec));
      acceptRetry_.async_wait([this](beast::error_code e) {
        if (!e) accept();
      });
      return;
    }
    // An address past its share or its failed tokens is closed before anything is read.
    beast::error_code peerError;
    const tcp::endpoint peer = socket.remote_endpoint(peerError);
    if (!peerError && !failedTokens_.refuses(peer.address(), Clock::now()) && waiting_.admits(peer.address())) {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);  // else a small state waits for the last one's ACK
      std::make_shared<HttpSession>(*this, std::move(socket), peer.address())->start();
    }
    accept();
  });
}

void Server::handOff() {
  std::shared_ptr<const std::string> state;
  {
    std::lock_guard lock(mutex_);
    state = published_;
    handOffPosted_ = false;
  }
  if (!state || (handedOut_ && *handedOut_ == *state)) return;
  handedOut_ = std::move(state);
  for (WsSession* session : sessions_) session->offer(handedOut_);
}

std::optional<asio::ip::address> hostAddress(std::string host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  beast::error_code ec;
  const asio::ip::address address = asio::ip::make_address(host, ec);
  if (ec) return std::nullopt;
  return address;
}

}  // namespace

std::variant<std::unique_ptr<WebServer>, std::string> WebServer::open(const WebServerOptions& options,
                                                                      CommandHandler onCommand) {
  const std::string failure = "Remote page: can't listen on " + placeText(options.host, options.port) + ": ";
  if (options.token.empty()) return failure + "no access token";
  auto server = std::make_unique<Server>(options, std::move(onCommand));
  if (options.host.empty()) {
    // Every address: IPv6 and IPv4 on one socket, or IPv4 alone where the system has no IPv6.
    if (server->listen(tcp::endpoint(tcp::v6(), options.port))) {
      if (const auto why = server->listen(tcp::endpoint(tcp::v4(), options.port))) return failure + *why;
    }
  } else {
    const std::optional<asio::ip::address> address = hostAddress(options.host);
    if (!address) return failure + "not a numeric address";
    if (const auto why = server->listen(tcp::endpoint(*address, options.port))) return failure + *why;
  }
  server->run();
  return std::unique_ptr<WebServer>(std::move(server));
}

}  // namespace ostinel
