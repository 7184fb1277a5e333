#pragma once
// Where the MIDI clock's messages fall in one JACK period: 24 clocks a beat at the followed tempo, in
// phase with the beat grid as heard (less the port's playback latency and the output's offset), Start on
// the grid's 1, a resync's Stop, Song Position 0 and Start on its 1, and Stop when listening stops.
//
// Threads: one thread at a time (the JACK process thread); arithmetic only: no lock, no allocation, no
// system call. Times are seconds on the engine's clock; frames are the server's, counted without wrapping.
//
// Steadiness: clocks are spaced by the followed tempo counted in frames at the server's own rate against
// the engine's clock (measured from the periods' times over the last 8-16 s: a server's frames run a little
// fast or slow, by 200-1000 ppm on jackd's dummy backend) and written at the nearest frame, so at a steady
// tempo the spacing varies by at most one frame. Where a frame is heard comes from a line through the
// periods' times, so one cycle that runs late moves nothing. Once a Start has
// gone out the clock is never moved, only bent: an error over 0.5 ms is taken back over about two beats (the grid's
// own beat times jitter by a millisecond or two: chasing each would wobble the clock's tempo), each spacing bent by at
// most `maxBendRatio` of a clock (2 %: half a clock per beat), so no clock is doubled or dropped; an error that bends
// can't take back soon (the grid moved by half a beat) places the clock again from a Stop. Before the first
// Start, and before the Start of a resync, nothing counts the clocks yet: a spacing may stretch or shrink (between half
// a clock and a clock and a half) to put the clock on the grid at once.
//
// Gaps: a server that stops running cycles (a stalled driver) keeps its frame counter where it was, and one
// may run periods without this client. Clocks whose frames went by are dropped, never sent late in a burst:
// no period carries more clocks than the tempo fills it with. When the far end lost more than bends take
// back, the clock is placed again at once (Stop and Song Position 0, Start on the grid's next 1).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/time_base.h"

namespace ostinel {

/// The clock's messages.
enum class MidiClockMessage : std::uint8_t { clock, start, stop, songPositionZero };

/// The bytes of `message` (0xF8, 0xFA, 0xFC, or 0xF2 0 0) written into `out`; returns how many (1 or 3).
std::size_t midiBytes(MidiClockMessage message, std::uint8_t (&out)[3]);

/// One message at a frame of the period; plain value.
struct MidiClockEvent {
  std::uint32_t frame = 0;  ///< frames after the period's first
  MidiClockMessage message = MidiClockMessage::clock;
  bool operator==(const MidiClockEvent&) const = default;
};

/// What the tick last handed over; plain value, copied across threads.
struct MidiClockPlan {
  double bpm = 0;        ///< the followed tempo, BPM; no clock while not above 0
  bool onBeat = false;   ///< the grid may carry the beat now (`Offer::onBeat()`)
  HeardSec lastBeatSec;  ///< the grid's latest beat as heard
  double periodSec = 0;  ///< the grid's beat period, s
  int placeInBar = 1;    ///< the latest beat's place in the bar, 1-4
  bool stopped = false;  ///< listening has stopped: one Stop, then nothing
};

/// The latest resync press, handed over by number; plain value.
struct MidiResync {
  std::uint64_t number = 0;  ///< 1, 2, ...: one per press; 0 before the first
  bool hasOne = false;       ///< whether the press chose a 1
  HeardSec oneSec;           ///< the chosen 1 as heard
  double periodSec = 0;      ///< the grid's beat period at the press, s
};

/// One period of the server and how its frames map onto the engine's clock; plain value.
struct MidiPeriod {
  std::int64_t firstFrame = 0;  ///< the period's first frame
  std::uint32_t frames = 0;     ///< frames in the period
  double firstSec = 0;          ///< when the cycle ran (the server's clock read in it), s on the engine's clock
  double rateHz = 48000;        ///< the nominal sample rate, Hz, until the server's own is measured
  double latencyFrames = 0;     ///< the port's playback latency, frames
};

/// Plans the clock's messages period by period.
class MidiClockSchedule {
 public:
  /// Clocks in a beat.
  static constexpr int clocksPerBeat = 24;
  /// Beats in a bar: a Start goes on a bar's first beat.
  static constexpr int beatsPerBar = 4;
  /// A period's time this far off the line through the others, in two periods running, is a jump: the
  /// server stood still, its frames falling behind for good (a single late cycle is not); the line
  /// moves at once and the rate is measured again from there, the time lost never taken for a rate.
  /// Less is the frames' own pace (a server that runs late often loses time a little at a time), s.
  static constexpr double timeJumpSec = 0.05;
  /// The share of a period's distance from the line that moves the line (smaller jitters less, larger
  /// follows a server that ran late without stopping sooner).
  static constexpr double lineGain = 1.0 / 16;
  /// A period's time this much later than the line, when the one before was on it, is a late read
  /// (a thread that woke late) and moves nothing, s.
  static constexpr double maxLateSec = 0.001;
  /// The server's rate as measured is held within this share of the nominal one (a real card's is within
  /// 0.01 %, the dummy backend's 0.1 %): a time that misbehaves can't make a wrong tempo.
  static constexpr double maxRateRatio = 0.01;
  /// The most one spacing bends towards the grid once counted, as a share of the spacing.
  static constexpr double maxBendRatio = 0.02;
  /// The share of the phase error one spacing takes back (within `maxBendRatio`): about two beats
  /// to take it all back (slower would leave the clock further behind a grid whose tempo is a little
  /// off the followed one).
  static constexpr double bendGain = 1.0 / (2 * clocksPerBeat);
  /// A counted clock whose phase error stays past this share of a beat for `replaceAfterSec` (half or
  /// double time, a tap, a jump: the grid moved by more than bends take back in a few beats) is placed
  /// again: Stop and Song Position 0 at once, then Start on the grid's next 1, as at the beginning.
  static constexpr double replaceBeyondBeats = 0.125;
  static constexpr double replaceAfterSec = 2;
  /// A grid whose beat is further than this share from the followed tempo's belongs to another tempo
  /// (the beat finder's own range ends below Arena's): the clock runs free of it.
  static constexpr double maxGridTempoMismatch = 0.12;
  /// A phase error this small is left alone (the server's time of its periods wobbles by tens of
  /// microseconds, and its rate against the engine's clock wanders on a loaded machine), s.
  static constexpr double deadbandSec = 0.0005;
  /// The server's rate is measured over at least this long before it replaces the nominal rate, s;
  /// then over the last one to two `rateWindowSec`, so that it follows a rate that wanders.
  static constexpr double rateSpanSec = 4;
  static constexpr double rateWindowSec = 8;

  /// The clock arrives `offsetSec` before the beat is heard (after, when negative).
  explicit MidiClockSchedule(double offsetSec) : offsetSec_(offsetSec) {}

  /// Writes the messages of `period` into `out` in frame order (at most `out.size()`; the rest move to
  /// the next period) and returns how many. `plan` is the tick's latest, `resync` the latest press.
  std::size_t plan(const MidiPeriod& period, const MidiClockPlan& plan, const MidiResync& resync,
                   std::span<MidiClockEvent> out);

  /// Forgets the clock's place (a new server counts its frames from elsewhere): the next period
  /// begins a clock (after Stop and Song Position 0 when anything had gone out), and Start waits for
  /// the grid's next 1 again. The resync number seen is kept.
  void reset();

  /// Whether a Start has gone out since the last Stop.
  bool started() const { return started_; }
  /// Whether the Stop of a stopped plan has gone out.
  bool stopSent() const { return stopSent_; }

 private:
  // Heard time of a clock written at `frame`, s.
  double heardSec(const MidiPeriod& period, double frame) const;
  // Moves the line and the rate's measure on to `period`; the jump in its time when there was one, s.
  std::optional<double> followTime(const MidiPeriod& period);
  // The period's messages as they are written.
  struct Out;
  void emit(Out& out, double frame, MidiClockMessage message);
  // Stop and Song Position 0 at `frame`.
  void rewind(Out& out, double frame);
  // Takes a new press: its 1 waits for its Start; without one the clock stops at once.
  void takeResync(Out& out, const MidiResync& resync);
  // Moves the next clock past the frames that went by; the time the far end lost, s.
  double dropMissed(double first, double spacing, std::optional<double> jump);
  // Writes what goes before the clock at `frame` (a replacement, a Start); false when `out` has no room.
  bool startIfDue(Out& out, double frame, double heard, double toleranceSec, const MidiClockPlan& plan, bool grid);
  // The spacing to the clock after the one at `at`, steered onto the grid; `index` is that clock's place.
  double steer(const MidiPeriod& period, const MidiClockPlan& plan, double at, double spacing, int& index);

  double offsetSec_;
  // Two periods' times and frames, older and newer, for the server's rate.
  std::optional<double> anchorSec_;
  double anchorFrame_ = 0;
  double newerSec_ = 0;
  double newerFrame_ = 0;
  std::optional<double> measuredRateHz_;  // kept through a jump, until measured again
  double rateHz_ = 0;                     // the rate in use, Hz
  // The line through the periods' times: lineSec_ at lineFrame_, lineSecPerFrame_ on.
  double lineSec_ = 0;
  double lineFrame_ = 0;
  double lineSecPerFrame_ = 0;
  bool offLine_ = false;        // the last period's time was a jump away from the line
  std::optional<double> next_;  // frame of the next clock (fractional: the exact place)
  int index_ = 0;               // the next clock's place in its beat, 0-23
  bool aligned_ = false;        // whether index_ follows a grid
  double lastFrame_ = 0;        // frame of the last message written
  bool started_ = false;
  bool stopSent_ = false;
  std::uint64_t resyncSeen_ = 0;
  std::optional<double> farSinceSec_;    // heard time since which a counted clock's error is past replaceBeyondBeats
  bool replace_ = false;                 // that lasted: Stop and Song Position 0 with the next clock
  bool placeAgain_ = false;              // the far end lost its place: Stop and Song Position 0 at once
  bool written_ = false;                 // whether any message was ever written
  std::optional<double> pendingOneSec_;  // a resync's 1 waiting for its Start
  double pendingBarSec_ = 0;
};

}  // namespace ostinel
