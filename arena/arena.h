#pragma once
// Client of Arena's web server: composition, tempo, tempo writes, trigger.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/authority.h"
#include "common/clock.h"
#include "common/tempo_rules.h"

namespace ostinel {

/// Longest Arena may take over one exchange (an HTTP request, a WebSocket step), seconds.
inline constexpr double arenaTimeoutSec = 5.0;

/// One HTTP exchange as `Arena::exchange` takes it.
struct HttpRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  double timeoutSec = arenaTimeoutSec;
};

/// One HTTP exchange with Arena as a watcher sees it.
struct ArenaExchange {
  enum class Phase {
    started,     ///< the request is going out
    answered,    ///< a status <= 299 came back
    unanswered,  ///< no answer in time, refused, dropped, or an error status
  };
  Phase phase = Phase::started;
  double startedSec = 0;  ///< the client's clock when the exchange started, seconds
};

/// Largest answer `Arena::exchange` accepts, bytes; a larger one is no answer.
inline constexpr std::size_t maxAnswerBytes = std::size_t{32} << 20;

/// Arena's web API client for one host text; every call may run on two threads at once.
class Arena {
 public:
  /// `host` is the authority as typed ("127.0.0.1:8080"); `clock` times the exchanges for the watcher.
  explicit Arena(std::string host, std::shared_ptr<const Clock> clock = std::make_shared<SteadyClock>());
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  /// The host text given at construction.
  const std::string& host() const { return host_; }

  /// One blocking exchange (at most `timeoutSec`); the body on status <= 299, none otherwise.
  std::optional<std::string> exchange(const HttpRequest& request);
  /// GET /api/v1/composition reduced while parsing to tempocontroller.<member>'s "value" and "id"
  /// (see readComposition); none when the answer is not such a JSON object.
  std::optional<nlohmann::json> composition(std::string_view member = "tempo");
  /// tempocontroller.tempo.value in BPM, or none.
  std::optional<double> tempo();
  /// One PUT of `bpm` rounded to 0.01 and held to Arena's range (nothing for a non-number); blocks
  /// at most `arenaTimeoutSec`. True when Arena answered it (status <= 299). When to write is the
  /// caller's rule (`tempoWriteDue`).
  bool writeTempo(double bpm);
  /// Fires tempocontroller.<name> over the WebSocket; returns once both frames are queued. With
  /// `framesAtSec` (the client's clock, seconds) the look-up, connection and handshake happen now
  /// and the frames leave then (at once if that has passed).
  void trigger(const std::string& name, std::optional<double> framesAtSec = std::nullopt);

  /// Told of every exchange's start and end, on the thread that runs it. Set before the client is
  /// used from more than one thread; the watcher must be safe to call from several threads at once.
  void watchExchanges(std::function<void(const ArenaExchange&)> watcher) { watcher_ = std::move(watcher); }

 private:
  struct Impl;
  std::string host_;
  std::shared_ptr<const Clock> clock_;
  std::function<void(const ArenaExchange&)> watcher_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostinel
