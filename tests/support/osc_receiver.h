#pragma once
// An OSC receiver on loopback for tests: a UDP socket on 127.0.0.1 (or ::1) and a thread that
// decodes every packet with liblo and keeps it with its arrival time.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostinel::test {

/// One message as it arrived; plain value.
struct OscReceived {
  std::string path;
  std::string types;      ///< liblo's type tags ("f", "s", "i")
  float f = 0;            ///< the first argument when it is a float
  int i = 0;              ///< the first argument when it is an int32
  std::string s;          ///< the first argument when it is a string
  std::vector<int> ints;  ///< every int32 argument, in order
  double atSec = 0;       ///< steady clock at arrival, seconds
};

/// Listens on a loopback port from construction to destruction.
class OscReceiver {
 public:
  /// `ipv6` listens on ::1 instead of 127.0.0.1; on `port`, or a free one for 0.
  explicit OscReceiver(bool ipv6 = false, unsigned port = 0);
  ~OscReceiver();
  OscReceiver(const OscReceiver&) = delete;
  OscReceiver& operator=(const OscReceiver&) = delete;

  /// "127.0.0.1:PORT" (or "[::1]:PORT").
  std::string target() const { return target_; }
  /// Everything received so far, in order.
  std::vector<OscReceived> received() const;
  /// The messages received so far at `path`.
  std::vector<OscReceived> at(const std::string& path) const;
  /// Waits up to `timeoutSec` until `count` messages at `path` have arrived; true if they have.
  bool waitFor(const std::string& path, std::size_t count, double timeoutSec = 5.0) const;

 private:
  void loop();

  int fd_ = -1;
  std::string target_;
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  std::vector<OscReceived> received_;
  std::thread thread_;
};

}  // namespace ostinel::test
