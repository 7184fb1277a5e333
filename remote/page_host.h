#pragma once
// The remote page as the headless run and the window use it: the server opened on the settings'
// address, the engine's published state handed to it, and each command a page sends handed to the
// engine on the main thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "engine/engine_control.h"
#include "engine/input/command_hand_over.h"
#include "engine/main_thread.h"

namespace ostinel {

class WebServer;

/// "http://HOST:PORT/?token=TOKEN" (an IPv6 host in brackets). Pure.
std::string webPageUrl(const std::string& host, std::uint16_t port, const std::string& token);

/// Serves the page from `open` to destruction; main thread only.
class PageHost {
 public:
  /// What `open` comes to: the page, or why the run can't start; neither when the page is off.
  struct Opened {
    std::unique_ptr<PageHost> host;
    std::optional<std::string> error;
  };
  /// Serves the page on `address` ("[ADDR:]PORT"; "" = off) to holders of `token`, handing
  /// commands to `engine` through `main`; lines about them go to `err`.
  static Opened open(const std::string& address, const std::string& token, std::shared_ptr<MainThread> main,
                     EngineControl& engine, std::ostream& err);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  /// How often a caller without a publication hook hands the state over, ms.
  static constexpr int publishEveryMs = 100;

  /// Where a browser on the LAN finds the page, with the token.
  const std::string& url() const { return url_; }
  /// Hands `state` to the page; `nowSec` is the engine's clock now, s. Tells dropped commands on `err`.
  void publish(const PublishedState& state, double nowSec);

 private:
  PageHost(std::ostream& err, std::shared_ptr<MainThread> main, EngineControl& engine);

  std::ostream& err_;
  CommandHandOver handOver_;
  std::unique_ptr<WebServer> server_;
  std::string url_;
  std::shared_ptr<std::atomic<std::uint64_t>> dropped_;
  std::uint64_t droppedTold_ = 0;
};

}  // namespace ostinel
