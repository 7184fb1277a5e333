#pragma once
// One OSC receiver over UDP: its name resolved on first use, messages encoded by liblo.
//
// Threads: one thread at a time, the owning output's worker; resolving a name may block there.
// Sending never blocks: a datagram the socket cannot take at once is dropped.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>

namespace ostinel {

/// Sends OSC messages with one argument to "host:port"; a message that cannot go is dropped.
class OscSender {
 public:
  /// `host` a name or address (IPv6 without brackets), `port` decimal. Resolves nothing yet.
  OscSender(std::string host, std::string port);
  ~OscSender();
  OscSender(const OscSender&) = delete;
  OscSender& operator=(const OscSender&) = delete;

  /// `path` with one float.
  void sendFloat(const char* path, float value);
  /// `path` with one string.
  void sendString(const char* path, std::string_view value);
  /// `path` with one 32-bit integer.
  void sendInt(const char* path, int value);

  /// A name that did not resolve is tried again after this long, so a bad name does not hammer
  /// the resolver while messages keep coming, seconds.
  static constexpr double retrySec = 1.0;

 private:
  bool ready();
  void sendBytes(const std::string& bytes);

  std::string host_;
  std::string port_;
  int fd_ = -1;
  sockaddr_storage addr_{};
  socklen_t addrLen_ = 0;
  std::optional<std::chrono::steady_clock::time_point> lastTry_;
};

}  // namespace ostinel
