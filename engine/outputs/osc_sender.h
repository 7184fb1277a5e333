#pragma once
// OSC over UDP: messages encoded by liblo, names resolved apart from sending, datagrams sent on
// non-blocking sockets of the sender's own, one connected socket per target so that the target's
// host can say that nothing listens there.
//
// Threads: `resolveOscAddress` blocks (it asks the resolver) and runs on a resolving worker;
// `OscSocket` belongs to one thread at a time (the output's sending worker) and never blocks.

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

/// What the sends to one address met since they were last judged.
enum class OscReach {
  taken,        ///< nothing came back against them
  refused,      ///< the host answered that nothing listens on the port (ICMP port unreachable)
  unreachable,  ///< no route to the host, or the host or its network answered unreachable
};

/// A UDP socket connected to one address: when the host there answers that nothing listens on the
/// port (ICMP port unreachable), the socket reports the refusal on its next send or error read. A
/// datagram the socket cannot take at once is dropped (the next repeat follows). A socket that
/// can't be made or connected (no route yet: a box that starts before its network) is tried again
/// at the next send.
class OscSocket {
 public:
  /// An ICMP answer comes back within this after a datagram left, across a LAN, s: a send is judged
  /// no sooner.
  static constexpr double refusalWaitSec = 0.25;

  /// Opens and connects the socket to `to`.
  explicit OscSocket(const OscAddress& to);
  ~OscSocket();
  OscSocket(const OscSocket&) = delete;
  OscSocket& operator=(const OscSocket&) = delete;

  /// Sends `bytes` (one message) at `nowSec` (any one clock); nothing for empty bytes. A send that
  /// meets the error of an earlier datagram goes again at once.
  void send(const std::string& bytes, double nowSec);
  /// At `nowSec`: what the sends since the last judgement met (a refusal before unreachability),
  /// once the first of them is `refusalWaitSec` old; none before that or when nothing went.
  std::optional<OscReach> judge(double nowSec);

 private:
  bool open();
  void met(int error);

  OscAddress to_;
  int fd_ = -1;
  bool refused_ = false;               // a send met a refusal since the last judgement
  bool unreachable_ = false;           // a send met no route since the last judgement
  std::optional<double> unjudgedSec_;  // the first send since the last judgement
};

}  // namespace ostinel
