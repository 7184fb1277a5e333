#include "engine/outputs/osc_sender.h"

#include <lo/lo.h>
#include <netdb.h>
#include <unistd.h>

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
  const std::unique_ptr<void, FreeDeleter> bytes(lo_message_serialise(m.get(), path, nullptr, &size));
  if (!bytes) return {};
  return std::string(static_cast<const char*>(bytes.get()), size);
}

}  // namespace

OscSender::OscSender(std::string host, std::string port) : host_(std::move(host)), port_(std::move(port)) {}

OscSender::~OscSender() {
  if (fd_ >= 0) ::close(fd_);
}

// liblo's own sending shares one process-wide socket between all addresses and threads and
// resolves IPv4 only; it serves here for the encoding, the socket is this sender's own.
bool OscSender::ready() {
  if (fd_ >= 0) return true;
  const auto now = std::chrono::steady_clock::now();
  if (lastTry_ && now - *lastTry_ < std::chrono::duration<double>(retrySec)) return false;
  lastTry_ = now;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found) != 0 || !found) return false;
  const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  for (const addrinfo* a = list.get(); a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    std::memcpy(&addr_, a->ai_addr, a->ai_addrlen);
    addrLen_ = a->ai_addrlen;
    fd_ = fd;
    return true;
  }
  return false;
}

void OscSender::sendBytes(const std::string& bytes) {
  if (bytes.empty() || !ready()) return;
  // Refused (nobody listens yet) or a full buffer: this message is lost, the repeat follows.
  static_cast<void>(::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                             reinterpret_cast<const sockaddr*>(&addr_), addrLen_));
}

void OscSender::sendFloat(const char* path, float value) {
  sendBytes(encode(path, [value](lo_message m) { lo_message_add_float(m, value); }));
}

void OscSender::sendString(const char* path, std::string_view value) {
  const std::string text(value);
  sendBytes(encode(path, [&text](lo_message m) { lo_message_add_string(m, text.c_str()); }));
}

void OscSender::sendInt(const char* path, int value) {
  sendBytes(encode(path, [value](lo_message m) { lo_message_add_int32(m, value); }));
}

}  // namespace ostinel
