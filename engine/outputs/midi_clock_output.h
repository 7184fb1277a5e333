#pragma once
// MIDI clock as an output: a JACK client "ostinel" whose MIDI port "clock" carries 24 clocks a beat at the
// followed tempo on the music's beat, Start on the 1, and a resync's Stop, Song Position 0 and Start.
//
// Threads: constructed, stopped and destroyed on the main thread or a start worker; `offer` and `status` on
// the "tempo" thread, `resync` on the engine's resync thread, all returning at once. They hand the tempo,
// the grid and the resync to JACK's real-time process thread through sequence locks; that thread plans its
// period (MidiClockSchedule) and writes each message at its frame, taking no lock, allocating nothing and
// making no system call. One worker of the output's own opens the client (which may block), connects the
// port, keeps the mapping from the server's clock to the engine's, closes the client when the server goes
// away and tries again every `retryEvery` (at once after a server that only stood still: its close returns
// once the server goes on). This file's .cpp is the only one that sees JACK's header.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/worker_threads.h"
#include "engine/outputs/output.h"

namespace ostinel {

/// Sends MIDI clock through JACK to the ports given.
class MidiClockOutput final : public Output {
 public:
  /// Name shown with the status.
  static constexpr const char* outputName = "MIDI";
  /// The JACK client's name (the server may add a number when it is taken).
  static constexpr const char* clientName = "ostinel";
  /// The MIDI output port's short name.
  static constexpr const char* portName = "clock";
  /// How often the worker tries to reach a server that is not there.
  static constexpr std::chrono::seconds retryEvery{3};
  /// How long a stop waits for its Stop message to go out before the client closes.
  static constexpr std::chrono::milliseconds stopWait{500};
  /// A server that runs no process cycle for this long counts as gone.
  static constexpr std::chrono::seconds silentServerLimit{3};

  /// Starts the worker, which opens the client and connects the port "clock" to each of `ports`
  /// (full JACK port names). `clock` is the engine's; the clock arrives `offsetMs` before the beat is
  /// heard (after, when negative). Throws std::system_error when the worker can't be made.
  MidiClockOutput(std::vector<std::string> ports, std::shared_ptr<const Clock> clock, double offsetMs = 0);
  /// Tells the worker to close the client; waits for it at most a second.
  ~MidiClockOutput() override;
  MidiClockOutput(const MidiClockOutput&) = delete;
  MidiClockOutput& operator=(const MidiClockOutput&) = delete;

  OutputKind kind() const override { return OutputKind::midi; }
  std::string name() const override { return outputName; }
  /// Hands the tempo and the grid to the process thread.
  void offer(const Offer& offer) override;
  /// Waiting "waiting for a JACK server" while none is reached (it connects when one comes), or
  /// "no JACK port: …" while a port given does not exist; else "connected to …" the ports it reaches.
  OutputStatus status() const override;
  /// Hands the chosen 1 to the process thread: Stop, Song Position 0 and Start go on its next
  /// occurrence; without a 1, Stop and Song Position 0 go at once and Start waits for the grid's 1.
  void resync(const ResyncPoint& at) override;
  /// Stop goes out in the next period, then the worker closes the client. Never blocks.
  void stop() override;

  /// Any thread: whether the client runs on a server now.
  bool connected() const;
  /// Any thread: the longest process callback so far, s.
  double worstProcessSec() const;

  struct Shared;  ///< what the worker, JACK's threads and the output share (midi_clock_output.cpp)

 private:
  std::shared_ptr<Shared> shared_;
  std::uint64_t resyncs_ = 0;  // resync thread only
  WorkerThreads worker_;
};

}  // namespace ostinel
