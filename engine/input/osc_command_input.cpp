/*
 * Receives OSC over UDP on a thread of its own and passes the resulting commands on. open binds
 * the socket, makes the stop descriptor and the hand-over, then constructs the object, whose
 * constructor starts loop. Each packet goes through the sender check, the size check and receive,
 * which decodes it, applies the rate bound and pushes the commands; what fails on the way is
 * counted by kind. The counters are atomics because other threads read them while loop runs.
 */
#include "engine/input/osc_command_input.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

namespace ostinel {

namespace {

// The largest UDP payload.
constexpr std::size_t maxDatagramBytes = 65535;
// Packets read in one go before the stop descriptor is looked at again.
constexpr int packetsPerWake = 256;
// The reading thread's niceness: under a flood it gives way to the tick and the main thread.
constexpr int readerNiceness = 10;

// With `v4` set, only the last four of the 16 bytes are printed, as a mapped address keeps its
// IPv4 part there. IPv6 text gets brackets so that its own colons can't be confused with the one
// before the port.
std::string addressText(const IpAddress& a, bool v4, std::uint16_t port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (v4) {
    inet_ntop(AF_INET, a.bytes.data() + 12, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port);
  }
  inet_ntop(AF_INET6, a.bytes.data(), text, sizeof text);
  std::string out = "[";
  out.append(text).append("]:").append(std::to_string(port));
  return out;
}

// The sender as an address (IPv4 in its mapped form) and as "ADDR:PORT" text.
std::pair<IpAddress, std::string> senderOf(const sockaddr_storage& from) {
  IpAddress a;
  if (from.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(from);
    a.bytes[10] = a.bytes[11] = 0xff;
    std::memcpy(a.bytes.data() + 12, &in.sin_addr, 4);
    return {a, addressText(a, true, ntohs(in.sin_port))};
  }
  const auto& in6 = reinterpret_cast<const sockaddr_in6&>(from);
  std::memcpy(a.bytes.data(), &in6.sin6_addr, 16);
  // A socket serving both families reports IPv4 senders as mapped IPv6 addresses; they are shown
  // in plain IPv4 form, the same as from an IPv4 socket.
  const bool mapped = IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr);
  return {a, addressText(a, mapped, ntohs(in6.sin6_port))};
}

std::string shownAddress(const OscInAddress& a) {
  std::string out;
  if (a.host.empty())
    out = "every address";
  else if (a.host.find(':') != std::string::npos)
    out.append("[").append(a.host).append("]");
  else
    out = a.host;
  return out.append(" port ").append(std::to_string(a.port));
}

// A bound UDP socket for `a` (every address: IPv6 and IPv4 on one socket where the machine has
// IPv6), or the error number.
std::variant<int, int> bindSocket(const OscInAddress& a) {
  sockaddr_storage addr{};
  socklen_t length = 0;
  int family = AF_INET6;
  const std::optional<IpAddress> host = a.host.empty() ? std::nullopt : parseIpAddress(a.host);
  const bool v4 = host && IN6_IS_ADDR_V4MAPPED(reinterpret_cast<const in6_addr*>(host->bytes.data()));
  if (v4) family = AF_INET;
  int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // Only the every-address case falls back to IPv4; a named IPv6 host on a machine without IPv6
  // ends in the error instead.
  if (fd < 0 && !host && errno == EAFNOSUPPORT) {
    family = AF_INET;
    fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  }
  // Both alternatives are int, so the index alone tells them apart: 0 holds the descriptor, 1 the
  // error number.
  if (fd < 0) return std::variant<int, int>(std::in_place_index<1>, errno);
  if (family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(addr);
    in.sin_family = AF_INET;
    in.sin_port = htons(a.port);
    // Without a host the zeroed address stays, which is INADDR_ANY.
    if (host) std::memcpy(&in.sin_addr, host->bytes.data() + 12, 4);
    length = sizeof in;
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(addr);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(a.port);
    if (host) std::memcpy(&in6.sin6_addr, host->bytes.data(), 16);
    if (!host) {
      // With IPV6_V6ONLY off, the one socket takes IPv4 packets too, whatever the system's default
      // is.
      const int off = 0;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    length = sizeof in6;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::variant<int, int>(std::in_place_index<1>, error);
  }
  return std::variant<int, int>(std::in_place_index<0>, fd);
}

// Asks the kernel for the port, since binding to port 0 lets it choose one; 0 if the question
// fails.
std::uint16_t boundPort(int fd) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
  return ntohs(addr.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(addr).sin_port
                                         : reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
}

}  // namespace

std::variant<std::unique_ptr<OscCommandInput>, std::string> OscCommandInput::open(
    const OscInOptions& options, std::shared_ptr<MainThread> main, std::function<void(Command)> onCommand) {
  const std::variant<int, int> bound = bindSocket(options.address);
  if (bound.index() == 1)
    return "OSC in can't listen on " + shownAddress(options.address) + ": " + std::strerror(std::get<1>(bound));
  const int fd = std::get<0>(bound);
  const int stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stopFd < 0) {
    const int error = errno;
    ::close(fd);
    return "OSC in can't start: " + std::string(std::strerror(error));
  }
  auto handOver = std::make_unique<CommandHandOver>(std::move(main), std::move(onCommand));
  return std::unique_ptr<OscCommandInput>(
      new OscCommandInput(fd, stopFd, boundPort(fd), options.senders, std::move(handOver)));
}

// The thread starts in the last initializer, and `thread_` is also the last member declared, so
// loop finds every other member ready. Moving that declaration up would let loop run on unfinished
// members.
OscCommandInput::OscCommandInput(int socketFd, int stopFd, std::uint16_t port, std::vector<IpNetwork> senders,
                                 std::unique_ptr<CommandHandOver> handOver)
    : socket_(socketFd),
      stopFd_(stopFd),
      port_(port),
      senders_(std::move(senders)),
      handOver_(std::move(handOver)),
      thread_([this] { loop(); }) {}

OscCommandInput::~OscCommandInput() {
  // Any non-zero value makes the eventfd readable, which wakes a poll that has no timeout.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
  // Joined before the descriptors and the hand-over are closed, so loop can neither use a closed
  // descriptor nor push afterwards.
  thread_.join();
  ::close(socket_);
  ::close(stopFd_);
  handOver_->close();
}

// Each count is loaded on its own, so the set may mix moments while the reading thread is still
// counting.
OscDropCounts OscCommandInput::dropped() const {
  OscDropCounts counts{};
  for (std::size_t k = 0; k < oscDropKinds; ++k) counts[k] = dropped_[k].load(std::memory_order_relaxed);
  return counts;
}

void OscCommandInput::count(OscDrop kind) {
  dropped_[static_cast<std::size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
}

void OscCommandInput::loop() {
  // Per thread on Linux; failing leaves the thread at the process's niceness, which is only slower.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), readerNiceness);
  std::vector<std::uint8_t> buffer(maxDatagramBytes);
  for (;;) {
    // Rebuilt on each pass, so `revents` starts at 0 and an interrupted poll shows no stale stop
    // signal.
    pollfd fds[2] = {{socket_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // Looked at before the socket, so a steady stream of packets delays the stop by one batch at
    // most.
    if ((fds[1].revents & POLLIN) != 0) return;
    for (int i = 0; i < packetsPerWake; ++i) {
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      // MSG_TRUNC returns the datagram's full length even where it exceeds the buffer, which the
      // size check below relies on. MSG_DONTWAIT ends the batch once the socket is empty.
      const ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 0) break;  // nothing more now (or an ICMP error of no interest to a receiver)
      const auto [address, text] = senderOf(from);
      // Checked before decoding, so packets from other senders never reach liblo.
      if (!senderAllowed(senders_, address)) {
        count(OscDrop::notAllowed);
        continue;
      }
      if (static_cast<std::size_t>(n) > buffer.size()) {
        count(OscDrop::malformed);
        continue;
      }
      receive(buffer.data(), static_cast<std::size_t>(n), text);
    }
  }
}

// Treats each message of a packet separately: in a bundle of three, one can be dropped while the
// other two pass.
void OscCommandInput::receive(const std::uint8_t* data, std::size_t size, const std::string& fromText) {
  for (OscVerdict& v : decodeOscPacket(data, size)) {
    if (v.drop) count(*v.drop);
    if (!v.command) continue;
    // Asked only for real commands, so malformed messages and button releases use up none of the
    // rate.
    if (!commandRate_.admit(clock_.nowSec())) {
      count(OscDrop::queueFull);
      continue;
    }
    v.command->source = CommandSource::osc;
    v.command->from = fromText;
    // Counted before the hand-over: the main thread may take it before push returns.
    taken_.fetch_add(1, std::memory_order_relaxed);
    if (!handOver_->push(std::move(*v.command))) {
      // Takes back the early count, so a refused command ends up only among the drops.
      taken_.fetch_sub(1, std::memory_order_relaxed);
      count(OscDrop::queueFull);
    }
  }
}

}  // namespace ostinel
