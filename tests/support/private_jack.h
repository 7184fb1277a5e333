#pragma once
// A private JACK server on the dummy backend for live tests, and a MIDI receiver client on it.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace ostinel::test {

/// jackd of its own ("jackd -n NAME --no-realtime -d dummy -r 48000 -p 1024", NAME unique to the
/// process; periods of 21 ms: without real-time scheduling a loaded machine runs 5 ms periods late
/// often enough that the receiver loses messages). While it lives JACK_DEFAULT_SERVER names it and JACK_NO_START_SERVER
/// is set, so no client of the test reaches the user's own server or starts one.
class PrivateJack {
 public:
  /// The server's sample rate, Hz, and period, frames.
  static constexpr double rateHz = 48000;
  static constexpr int periodFrames = 1024;

  PrivateJack();
  ~PrivateJack();
  PrivateJack(const PrivateJack&) = delete;
  PrivateJack& operator=(const PrivateJack&) = delete;

  /// True once the server answers.
  bool ok() const { return ok_; }
  /// The server's name.
  const std::string& name() const { return name_; }
  /// Ends the server at once (a server that goes away).
  void kill();
  /// Stops the server's process where it is (SIGSTOP, as a stalled audio driver does), and lets it go on (SIGCONT).
  void pause();
  void resume();
  /// Starts the server again under the same name; true once it answers.
  bool start();
  /// The full names of the server's ports matching `pattern` (a regular expression); empty without a server.
  std::vector<std::string> ports(const std::string& pattern) const;

 private:
  EnvGuard env_{{"JACK_DEFAULT_SERVER", "JACK_NO_START_SERVER"}};
  std::string name_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

/// A JACK client "receiver" with one MIDI input port "in" ("receiver:in") that records every
/// message with the frame it came at; its real-time thread only writes into room made beforehand.
class MidiReceiver {
 public:
  /// One message as received.
  struct Message {
    std::int64_t frame = 0;           ///< the server's frame time of the message
    std::vector<std::uint8_t> bytes;  ///< as sent
  };

  /// Opens the client on the private server; `ok()` says whether it did.
  MidiReceiver();
  ~MidiReceiver();
  MidiReceiver(const MidiReceiver&) = delete;
  MidiReceiver& operator=(const MidiReceiver&) = delete;

  bool ok() const { return client_ != nullptr; }
  /// Any thread: every message so far, in order.
  std::vector<Message> messages() const;
  /// Any thread: when `frame` was the server's, s on std::chrono::steady_clock (from the server's own
  /// time of the period that held it, mapped as the output maps it); none before the first period.
  std::optional<double> steadySecOf(double frame) const;
  /// Any thread: when `frame` was the server's, s on std::chrono::steady_clock, from the server's clock
  /// read in each of the cycles of the next half second (the one that ran least late); not fooled by
  /// the server's estimate of its cycles' times, which lags and then races after the server stood still.
  std::optional<double> cycleSteadySecOf(std::int64_t frame) const;
  /// Any thread: the first frame of the latest period seen; 0 before the first.
  std::int64_t lastPeriodFrame() const;
  /// Any thread: how many times the server said a cycle ran late (an xrun: a client may have missed it).
  int xruns() const { return xruns_.load(); }
  /// Any thread: the server's current frame time.
  std::int64_t nowFrame() const;

  struct Slot {
    std::int64_t frame;
    std::uint8_t size;
    std::uint8_t bytes[3];
  };
  struct Period {
    std::int64_t frame;
    std::uint64_t usecs;
    double usecsPerFrame;
    std::uint64_t ranUsecs;  // the server's clock as the cycle ran
  };

 private:
  static int process(std::uint32_t nframes, void* arg);

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::vector<Slot> slots_;
  std::atomic<std::size_t> count_{0};
  std::vector<Period> periods_;
  std::atomic<std::size_t> periodCount_{0};
  double steadyMinusJackSec_ = 0;
  std::atomic<int> xruns_{0};
};

}  // namespace ostinel::test
