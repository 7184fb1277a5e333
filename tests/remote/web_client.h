#pragma once
// Clients for the remote page's server tests, over loopback: whole HTTP exchanges from raw text,
// raw sockets for clients that misbehave, and a WebSocket client on Boost.Beast (web_client.cpp only).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostinel::test {

/// An HTTP answer; header names in lower case.
struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

/// Sends `request` as it is to `host`:`port` and reads one answer; none when the connection ends
/// without one or `timeoutSec` pass.
std::optional<HttpReply> exchange(std::uint16_t port, const std::string& request, double timeoutSec = 5,
                                  const std::string& host = "127.0.0.1");

/// A GET of `target`, as a WebSocket upgrade when `upgrade`, with `extra` header lines ("Name: v\r\n").
std::string getRequest(std::string_view target, bool upgrade = false, std::string_view extra = {});

/// A plain TCP connection to 127.0.0.1:`port`; closed at the end.
class RawSocket {
 public:
  /// `receiveBufferBytes` > 0 shrinks the receive buffer before connecting (a client that stalls soon);
  /// the client's own address is 127.0.0.`fromHost`.
  explicit RawSocket(std::uint16_t port, int receiveBufferBytes = 0, std::uint8_t fromHost = 1);
  ~RawSocket();
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool connected() const { return connected_; }
  /// Sends all of `bytes`; false on an error.
  bool send(std::string_view bytes);
  /// Reads up to the end of an HTTP header (and nothing after it); what was read, within `timeoutSec`.
  std::string readHeader(double timeoutSec = 5);
  /// Reads and drops everything until the peer closes (true) or `timeoutSec` pass (false).
  bool closesWithin(double timeoutSec);

 private:
  int fd_ = -1;
  bool connected_ = false;
};

/// A WebSocket client; each call waits at most its timeout.
class WsClient {
 public:
  /// Connects to `host`:`port` (from the address `from` when given) and asks for `target`.
  WsClient(std::uint16_t port, const std::string& target, const std::string& host = "127.0.0.1",
           const std::string& from = {});
  ~WsClient();

  /// Whether the handshake succeeded.
  bool connected() const;
  /// The next message; none after `timeoutSec` or once the connection has ended.
  std::optional<std::string> read(double timeoutSec = 5);
  /// Sends one message; false when it could not.
  bool write(std::string_view message, bool binary = false);
  /// Whether the connection has ended (read saw the close or an error).
  bool ended() const;
  /// The code of the server's close frame; 0 when none came.
  int closeCode() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostinel::test
