/*
 * Turns values into OSC bytes with liblo, finds a UDP address for a host, and sends the bytes on a
 * connected socket. The address from the lookup is copied into the socket object, which reopens
 * from that copy when an open fails. Errors seen while sending or judging gather in two flags; a
 * judgement reports them and clears them, which starts the next period.
 */
#include "engine/outputs/osc_sender.h"

#include <lo/lo.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace ostinel {

namespace {

struct MessageDeleter {
  void operator()(lo_message m) const { lo_message_free(m); }
};
using MessagePtr = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageDeleter>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

// `path` with the arguments `add` puts in, as bytes on the wire; empty when liblo fails.
template <class Add>
std::string encode(const char* path, Add add) {
  const MessagePtr m(lo_message_new());
  if (!m) return {};
  add(m.get());
  std::size_t size = 0;
  // Given no buffer, liblo allocates one that the caller frees with free(). The size is carried
  // along because OSC pads with zero bytes, so the result can't be treated as a C string.
  const std::unique_ptr<void, FreeDeleter> bytes(lo_message_serialise(m.get(), path, nullptr, &size));
  if (!bytes) return {};
  return std::string(static_cast<const char*>(bytes.get()), size);
}

}  // namespace

// liblo's own sending shares one process-wide socket between all addresses and threads and
// resolves IPv4 only; it serves here for the encoding, the sockets are this sender's own.
std::string oscFloatMessage(const char* path, float value) {
  return encode(path, [value](lo_message m) { lo_message_add_float(m, value); });
}

std::string oscStringMessage(const char* path, std::string_view value) {
  // A string_view need not end in a zero, which liblo needs, so the text is copied first; a zero
  // inside the text would end it early.
  const std::string text(value);
  return encode(path, [&text](lo_message m) { lo_message_add_string(m, text.c_str()); });
}

std::string oscIntMessage(const char* path, int value) {
  return encode(path, [value](lo_message m) { lo_message_add_int32(m, value); });
}

std::string oscIntsMessage(const char* path, int first, int second) {
  return encode(path, [first, second](lo_message m) {
    lo_message_add_int32(m, first);
    lo_message_add_int32(m, second);
  });
}

std::optional<OscAddress> resolveOscAddress(const std::string& host, const std::string& port, bool numericOnly) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return std::nullopt;
  const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  for (const addrinfo* a = list.get(); a; a = a->ai_next) {
    // The length check keeps the copy below within `out.addr`.
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    OscAddress out;
    std::memcpy(&out.addr, a->ai_addr, a->ai_addrlen);
    out.length = a->ai_addrlen;
    return out;
  }
  return std::nullopt;
}

OscSocket::OscSocket(const OscAddress& to) : to_(to) { open(); }

bool OscSocket::open() {
  fd_ = ::socket(to_.addr.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return false;
  // Connecting a UDP socket sends nothing; it fixes the destination and lets the kernel report
  // ICMP errors on this socket.
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to_.addr), to_.length) != 0) {
    ::close(fd_);
    // -1 makes the next send open again and keeps the destructor from closing the descriptor
    // twice.
    fd_ = -1;
    return false;
  }
  return true;
}

void OscSocket::met(int error) {
  if (error == ECONNREFUSED) refused_ = true;
  if (error == EHOSTUNREACH || error == ENETUNREACH) unreachable_ = true;
}

OscSocket::~OscSocket() {
  if (fd_ >= 0) ::close(fd_);
}

void OscSocket::send(const std::string& bytes, double nowSec) {
  if (bytes.empty()) return;
  // Noted before the open, so that a failed open is judged too. Later sends keep the first time
  // and don't push the judgement back.
  if (!unjudgedSec_) unjudgedSec_ = nowSec;
  if (fd_ < 0 && !open()) {
    unreachable_ = true;
    return;
  }
  // The error an earlier datagram met comes back instead of this one's send: it goes again.
  // A full buffer: this message is lost, the repeat follows.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Reporting a pending error clears it, so the second attempt can go through. Two attempts
    // bound the work when errors keep coming.
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return;
    const int error = errno;
    met(error);
    if (error != ECONNREFUSED && error != EHOSTUNREACH && error != ENETUNREACH) return;
  }
}

std::optional<OscReach> OscSocket::judge(double nowSec) {
  // With a first send at 10.0 s, calls before 10.25 s return none and leave the flags as they are.
  if (!unjudgedSec_ || nowSec - *unjudgedSec_ < refusalWaitSec) return std::nullopt;
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it, and finds an answer that came after the last send; 0 sets no
  // flag.
  if (fd_ >= 0 && ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0) met(error);
  const OscReach reach = refused_ ? OscReach::refused : unreachable_ ? OscReach::unreachable : OscReach::taken;
  refused_ = false;
  unreachable_ = false;
  unjudgedSec_.reset();
  return reach;
}

}  // namespace ostinel
