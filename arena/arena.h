#pragma once
// Client of Arena's web server: composition, tempo, throttled tempo writes, trigger.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/clock.h"

namespace ostinel {

/// One HTTP exchange as `Arena::sync` takes it.
struct HttpRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  double timeoutSec = 5.0;
};

/// True when `host` is a host name, IPv4 address or bracketed IPv6 address with an optional port 1-65535.
bool isValidAuthority(std::string_view host);

/// Arena's web API client for one host text. `put` and `sent` belong to one thread at a time;
/// `sync`, `composition`, `tempo` and `trigger` may run on two threads at once.
class Arena {
 public:
  /// `host` is the authority as typed ("127.0.0.1:8080"); `clock` throttles `put`.
  explicit Arena(std::string host, std::shared_ptr<const Clock> clock = std::make_shared<SteadyClock>());
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  /// The host text given at construction.
  const std::string& host() const { return host_; }

  /// One blocking exchange (at most 5 s); the body on status <= 299, none otherwise.
  std::optional<std::string> sync(const HttpRequest& request);
  /// GET /api/v1/composition as a JSON object, or none.
  std::optional<nlohmann::json> composition();
  /// tempocontroller.tempo.value in BPM, or none.
  std::optional<double> tempo();
  /// Writes `bpm` rounded to 0.01, at most every 0.1 s and only on a change of 0.02 BPM or more.
  void put(double bpm);
  /// Fires tempocontroller.<name> over the WebSocket; returns once both frames are queued.
  void trigger(const std::string& name);

  /// The tempo Arena is believed to hold, BPM.
  std::optional<double> sent;

 private:
  struct Impl;
  std::string host_;
  std::shared_ptr<const Clock> clock_;
  std::optional<double> lastPutSec_;  // none = far in the past
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostinel
