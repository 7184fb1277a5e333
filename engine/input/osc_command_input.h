#pragma once
// OSC in: a UDP socket of its own on the address the user gives, a thread that reads each packet,
// keeps only allowed senders, decodes it with liblo (osc_command.h) and hands each command over to
// the main thread. A flood costs this thread alone: commands pass at a bounded rate and the hand-over
// is bounded (the excess is counted, never queued), and the main thread is woken once per batch, not
// once per packet.
//
// Threads: made, read for commands and destroyed on the main thread; `dropped` and `taken` from any.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/clock.h"
#include "common/command.h"
#include "common/ip_network.h"
#include "common/osc_in_address.h"
#include "common/rate_bound.h"
#include "engine/input/command_hand_over.h"
#include "engine/input/osc_command.h"
#include "engine/main_thread.h"

namespace ostinel {

/// Commands a second OSC in takes at most, after a burst of `maxCommandsWaiting`: far above any
/// control surface's buttons and faders, far below a flood.
inline constexpr double maxOscCommandsPerSec = 200;

/// Where OSC in listens and whom it hears; plain value.
struct OscInOptions {
  OscInAddress address;            ///< port 0 = any free port (tests)
  std::vector<IpNetwork> senders;  ///< empty = every sender
};

/// Listens from `open` to destruction.
class OscCommandInput {
 public:
  /// Binds the socket and starts reading; each command reaches `onCommand` on `main`'s thread, with
  /// `source` osc and `from` "ADDR:PORT". The reason as one line when the socket can't be had.
  static std::variant<std::unique_ptr<OscCommandInput>, std::string> open(const OscInOptions& options,
                                                                          std::shared_ptr<MainThread> main,
                                                                          std::function<void(Command)> onCommand);
  /// Stops reading at once; commands not yet taken are forgotten.
  ~OscCommandInput();
  OscCommandInput(const OscCommandInput&) = delete;
  OscCommandInput& operator=(const OscCommandInput&) = delete;

  /// The port listened on.
  std::uint16_t port() const { return port_; }
  /// Packets and messages dropped since the start, by kind; any thread.
  OscDropCounts dropped() const;
  /// Commands handed to the main thread since the start; any thread.
  std::uint64_t taken() const { return taken_.load(std::memory_order_relaxed); }

 private:
  OscCommandInput(int socketFd, int stopFd, std::uint16_t port, std::vector<IpNetwork> senders,
                  std::unique_ptr<CommandHandOver> handOver);
  void loop();
  void receive(const std::uint8_t* data, std::size_t size, const std::string& fromText);
  void count(OscDrop kind);

  int socket_;
  int stopFd_;  // eventfd: the destructor's wake-up
  std::uint16_t port_;
  std::vector<IpNetwork> senders_;
  std::unique_ptr<CommandHandOver> handOver_;
  SteadyClock clock_;
  RateBound commandRate_{maxOscCommandsPerSec, static_cast<double>(maxCommandsWaiting)};  // reading thread only
  std::array<std::atomic<std::uint64_t>, oscDropKinds> dropped_{};
  std::atomic<std::uint64_t> taken_{0};
  std::thread thread_;
};

}  // namespace ostinel
