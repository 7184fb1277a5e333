#pragma once
// A stand-in for Arena's web server: GET/PUT /api/v1/composition and the WebSocket /api/v1 on one
// port, with knobs for tests (slow answers, stalls, dropped connections, error statuses, hand changes
// of the tempo, tempos outside Arena's range).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/tempo_rules.h"

namespace ostinel {

/// One HTTP request the double answered.
struct DoubleRequest {
  std::string method;
  std::string target;
  std::string body;
  std::string contentType;  ///< the request's Content-Type header, if any
  int status = 0;           ///< status answered (0 if the answer could not be written)
  double atSec = 0.0;       ///< steady-clock seconds when the request was read
};

/// One event on a WebSocket connection of the double.
struct DoubleFrame {
  enum class Kind { received, sent, close, drop };
  int connection = 0;  ///< 1-based number of the WebSocket connection
  Kind kind = Kind::received;
  std::string text;     ///< frame payload (received or sent)
  bool binary = false;  ///< the received frame was binary
  int closeCode = 0;    ///< for `close`: the code the client sent
  double atSec = 0.0;   ///< steady-clock seconds
};

/// The Arena test double. Starts serving in the constructor and stops in the destructor.
class ArenaDouble {
 public:
  struct Options {
    std::string bindAddress = "127.0.0.1";  ///< address to listen on
    std::uint16_t port = 0;                 ///< 0 = an ephemeral port
    double tempo = defaultTempoBpm;         ///< initial tempo, BPM
    bool log = false;                       ///< log every request and frame to stderr
  };

  /// Binds and starts the server thread; `ok()` tells whether binding worked.
  explicit ArenaDouble(Options options);
  ArenaDouble();
  ~ArenaDouble();
  ArenaDouble(const ArenaDouble&) = delete;
  ArenaDouble& operator=(const ArenaDouble&) = delete;

  /// True when the listening socket is open.
  bool ok() const;
  /// The listening port.
  std::uint16_t port() const;
  /// "127.0.0.1:<port>" (the bind address and port), ready for `Arena`.
  std::string host() const;

  /// The tempo the composition holds, BPM.
  double tempo() const;
  /// Changes the tempo as a user would by hand in Arena, BPM (clamped to 20..500).
  void setTempo(double bpm);
  /// Makes the composition report `bpm` as it is, in or out of range (a misbehaving Arena).
  void setTempoUnchecked(double bpm);
  /// Tempo values received by PUTs that were applied, in order, BPM.
  std::vector<double> puts() const;
  /// Every HTTP request answered or pending, in order.
  std::vector<DoubleRequest> requests() const;
  /// Completed resync presses (trigger true then false on the resync id).
  int presses() const;
  /// When each completed press's "true" frame arrived, steady-clock seconds, in order.
  std::vector<double> pressTimes() const;
  /// TCP connections accepted so far (HTTP and WebSocket).
  int connectionCount() const;
  /// WebSocket connections accepted so far.
  int webSocketCount() const;
  /// Every WebSocket frame received or sent, and every close or drop, in order.
  std::vector<DoubleFrame> frames() const;

  /// Parameter id of the tempo controller's `name` ("tempo", "resync", ...), if the double has it.
  std::optional<std::int64_t> parameterId(const std::string& name) const;

  /// How /api/v1/composition misbehaves.
  enum class Fault {
    none,   ///< answers normally
    stall,  ///< reads each request and holds its answer (the connection stays open) until the fault changes
    drop,   ///< reads each request and closes the connection without an answer
  };
  /// Sets the fault for requests read from now on; `none` restores normal answers.
  void setFault(Fault fault);
  /// A fault and an error status together, as the program's controls name them.
  struct FaultSetting {
    Fault fault = Fault::none;
    int status = 0;  ///< 0 = normal statuses
  };
  /// "none", "stall", "drop" or "status NNN" (200-599); none for anything else.
  static std::optional<FaultSetting> parseFault(const std::string& word);
  /// Sets fault and status at once.
  void applyFault(const FaultSetting& setting);
  /// Delays every answer on /api/v1/composition by `seconds`.
  void setDelay(double seconds);
  /// Answers /api/v1/composition with `code` (200-599) and applies nothing; 0 restores normal answers.
  void setStatus(int code);
  /// Answers GET /api/v1/composition with these exact bytes (200) instead of the composition.
  void setRawComposition(std::optional<std::string> body);
  /// Refuses WebSocket upgrades with 403 while HTTP keeps working.
  void setRefuseWebSocket(bool refuse);

  /// The composition document as GET answers it (JSON text).
  std::string compositionText() const;

  struct Impl;  ///< the server's internals (opaque to users)

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostinel
