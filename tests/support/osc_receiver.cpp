/*
 * Receives UDP packets on a loopback socket in a background thread and keeps what it decodes for
 * the test to query. The socket is bound before the thread starts, so the address is known and the
 * kernel already queues packets when construction ends. The loop appends finished records to one
 * list under the mutex, and the queries work on copies of it, so a test can look while more
 * arrive.
 */
#include "tests/support/osc_receiver.h"

#include <arpa/inet.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace ostinel::test {

namespace {

double steadySec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

OscReceiver::OscReceiver(bool ipv6, unsigned port) {
  fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  sockaddr_storage addr{};
  socklen_t len = 0;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(static_cast<std::uint16_t>(port));
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(static_cast<std::uint16_t>(port));
    len = sizeof *a;
  }
  // With port 0 the kernel picks one at bind, and getsockname writes it back into `addr`. The
  // destructor does not run when a constructor throws, so the socket is closed by hand here.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd_);
    throw std::runtime_error("bind");
  }
  const unsigned bound =
      ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  target_ = (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(bound);
  thread_ = std::thread([this] { loop(); });
}

OscReceiver::~OscReceiver() {
  // The loop sees the flag within one 20 ms poll; joining first keeps it from using a closed
  // descriptor.
  done_ = true;
  thread_.join();
  ::close(fd_);
}

void OscReceiver::loop() {
  std::vector<char> buf(65536);
  while (!done_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n <= 0) continue;
    // Stamped before decoding, so parsing time does not count as arrival time.
    const double at = steadySec();
    int result = 0;
    lo_message m = lo_message_deserialise(buf.data(), static_cast<std::size_t>(n), &result);
    if (!m) continue;
    OscReceived r;
    r.path = std::string(buf.data(), strnlen(buf.data(), static_cast<std::size_t>(n)));
    r.types = lo_message_get_types(m);
    r.atSec = at;
    // liblo's arguments are packed 4 bytes apart: copied out, never read through the 8-byte union.
    if (lo_message_get_argc(m) > 0) {
      const void* arg = lo_message_get_argv(m)[0];
      if (r.types[0] == 'f') std::memcpy(&r.f, arg, sizeof r.f);
      if (r.types[0] == 'i') std::memcpy(&r.i, arg, sizeof r.i);
      if (r.types[0] == 's') r.s = static_cast<const char*>(arg);
    }
    // Types "ifi" with 3, 0.5, 7 give `i` = 3 and `ints` = {3, 7}; `f` stays 0, as the float is
    // not first.
    for (int k = 0; k < lo_message_get_argc(m); ++k) {
      if (r.types[static_cast<std::size_t>(k)] != 'i') continue;
      std::int32_t v = 0;
      std::memcpy(&v, lo_message_get_argv(m)[k], sizeof v);
      r.ints.push_back(v);
    }
    lo_message_free(m);
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(r));
  }
}

std::vector<OscReceived> OscReceiver::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<OscReceived> OscReceiver::at(const std::string& path) const {
  std::vector<OscReceived> out;
  // received() returns a copy, so moving out of it leaves the stored list intact.
  for (OscReceived& r : received())
    if (r.path == path) out.push_back(std::move(r));
  return out;
}

bool OscReceiver::waitFor(const std::string& path, std::size_t count, double timeoutSec) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSec);
  // Counts messages since construction, not since this call; a count of 0 succeeds at once.
  while (at(path).size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace ostinel::test
