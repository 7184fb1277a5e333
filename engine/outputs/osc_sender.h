#pragma once
// OSC over UDP: messages encoded by liblo, names resolved apart from sending, datagrams sent on
// non-blocking sockets of the sender's own.
//
// Threads: `resolveOscAddress` blocks (it asks the resolver) and runs on a resolving worker;
// `OscSender` belongs to one thread at a time (the output's sending worker) and never blocks.

#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>

namespace ostinel {

/// `path` with one float as OSC bytes; empty when liblo fails. Pure.
std::string oscFloatMessage(const char* path, float value);
/// `path` with one string as OSC bytes; empty when liblo fails. Pure.
std::string oscStringMessage(const char* path, std::string_view value);
/// `path` with one 32-bit integer as OSC bytes; empty when liblo fails. Pure.
std::string oscIntMessage(const char* path, int value);
/// `path` with two 32-bit integers as OSC bytes; empty when liblo fails. Pure.
std::string oscIntsMessage(const char* path, int first, int second);

/// A resolved UDP destination; plain value.
struct OscAddress {
  sockaddr_storage addr{};
  socklen_t length = 0;
};

/// The first UDP address of `host` (a name or address, IPv6 without brackets) at decimal `port`;
/// none when it does not resolve. Blocks for the resolver unless `numericOnly`, which takes
/// addresses only and never asks the resolver.
std::optional<OscAddress> resolveOscAddress(const std::string& host, const std::string& port, bool numericOnly = false);

/// Sends datagrams to any number of addresses from one socket per address family; a datagram the
/// socket cannot take at once, or one refused, is dropped (the next repeat follows).
class OscSender {
 public:
  OscSender() = default;
  ~OscSender();
  OscSender(const OscSender&) = delete;
  OscSender& operator=(const OscSender&) = delete;

  /// Sends `bytes` (one message) to `to`; nothing for empty bytes or when no socket can be opened.
  void send(const std::string& bytes, const OscAddress& to);

 private:
  int socketFor(int family);

  int ipv4_ = -1;
  int ipv6_ = -1;
};

}  // namespace ostinel
