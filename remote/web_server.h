#pragma once
// The remote page's server: one page and one WebSocket over HTTP/1.1 (Boost.Beast, in
// web_server.cpp only), on a thread of its own, so that a slow or hostile client never holds up
// the tick, the main thread or the other clients.
//
// Paths: "/" answers the page, "/ws" upgrades to the WebSocket; both only with "?token=TOKEN".
// Any request or upgrade without the right token gets 403 and an empty body; with it, other paths
// get 404, other methods 405, a body 413 and "/ws" without an upgrade 426. A request past the size
// bounds gets 431, and one that isn't HTTP 400, before its token is looked at. Each answer closes
// its connection. Requests, header fields, WebSocket frames and connections at
// once are bounded (below). Limits on the clients are kept per client address: a connection that
// hasn't shown the token yet takes a place of its address's share, and when every such place is
// held a newcomer takes the oldest one of the address that holds the most; an address past its
// failed tokens is refused for a while; a request's head late past its deadline is dropped. So
// clients at other addresses never keep the right token out. The state the page shows is sent to every WebSocket client
// at most `sendEverySec` apart, newest only: a client that does not read never makes a queue grow, and one that stops
// reading for `stalledSendSec` is closed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "common/command.h"

namespace ostinel {

/// A request's head must arrive whole within this of the connect, s: a client that trickles it in
/// holds a place no longer.
inline constexpr double webHeadDeadlineSec = 5;
/// An address's failed tokens count against it this long, s.
inline constexpr double webFailedTokenWindowSec = 60;

/// What the server serves and where.
struct WebServerOptions {
  std::string host;                                       ///< numeric address to bind; "" = every address
  std::uint16_t port = 0;                                 ///< 0 = any free port (tests)
  std::string token;                                      ///< what "?token=" must carry; never empty
  std::string_view page;                                  ///< the page's HTML, served at "/"; must outlive the server
  double headDeadlineSec = webHeadDeadlineSec;            ///< s; shorter in tests
  double failedTokenWindowSec = webFailedTokenWindowSec;  ///< s; shorter in tests
};

/// A running server; destroying it closes every connection and joins its thread (main thread).
class WebServer {
 public:
  /// Takes a command a page sent; called on the server's thread, `source` web and `from` the
  /// client's address. Must not block.
  using CommandHandler = std::function<void(Command)>;

  /// Binds and starts serving, or says why not ("Remote page: can't listen on 0.0.0.0:8000:
  /// Address already in use"). Main thread.
  static std::variant<std::unique_ptr<WebServer>, std::string> open(const WebServerOptions& options,
                                                                    CommandHandler onCommand);
  virtual ~WebServer() = default;

  /// The port bound (the one asked for, or the one picked for 0). Any thread.
  virtual std::uint16_t port() const = 0;
  /// Hands the page's state (a JSON text) to the clients; newest wins. Any thread, never blocks.
  virtual void publish(std::string stateJson) = 0;
  /// WebSocket clients connected now. Any thread.
  virtual std::size_t clients() const = 0;

  static constexpr std::size_t maxRequestBytes = 8 * 1024;  ///< request line and header fields, bytes
  static constexpr std::size_t maxHeaderFields = 64;        ///< header fields in one request
  static constexpr std::size_t maxFrameBytes = 4 * 1024;    ///< a WebSocket message from a client, bytes
  static constexpr std::size_t maxConnections = 64;         ///< connections past the token at once, HTTP and WebSocket
  static constexpr std::size_t maxWaitingConnections = 64;  ///< connections yet to show the token, at once
  static constexpr std::size_t maxConnectionsPerAddress = 16;   ///< of those, from one client address
  static constexpr std::size_t maxFailedTokensPerAddress = 20;  ///< in the window; more and the address is refused
  static constexpr double sendEverySec = 0.1;                   ///< state to a client at most this often, s
  static constexpr double stalledSendSec = 5;                   ///< a send that takes this long closes the client, s
  static constexpr double answerTimeoutSec = 10;                ///< an answer must be written whole within this, s
  static constexpr double maxCommandsPerSec = 20;  ///< commands taken from one client, per s; more are dropped
};

}  // namespace ostinel
