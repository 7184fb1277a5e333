#pragma once
// A command to the running engine, whichever control it came from (the window, OSC in, the remote
// page): one path for all of them, so every control does exactly the same and the log can say where
// each came from.

#include <string>

namespace ostinel {

/// What a command asks for.
enum class CommandKind {
  resync,      ///< "Resync on the 1"
  halfTime,    ///< the followed tempo halves, and the octave it is folded into with it
  doubleTime,  ///< the followed tempo doubles, and the octave with it
  tap,         ///< one tap of the tap tempo (its time is when the command was taken)
  setTempo,    ///< a tempo set by hand: `bpm`
  setRange,    ///< the tempo's octave: found from the music (`rangeAuto`) or fixed from `bpm` up
  setBar,      ///< where the bar's 1 comes from: the music (`barAuto`) or the first beat and presses
  start,       ///< start listening (the window only; headless mode always listens)
  stop,        ///< stop listening (the window only)
};

/// Where a command came from; shown in the log.
enum class CommandSource { window, osc, web };

/// One command; plain value, copied between threads.
struct Command {
  CommandKind kind = CommandKind::resync;
  double bpm = 0;  ///< for `setTempo`, BPM; for a fixed `setRange`, its lower end (0 = the run's own), BPM
  CommandSource source = CommandSource::window;
  std::string from;        ///< the sender, for the log ("192.168.1.20:53000"); empty for the window
  bool rangeAuto = false;  ///< for `setRange`: the range found from the music
  bool barAuto = false;    ///< for `setBar`: the bar's 1 found from the music (else manual)
  bool operator==(const Command&) const = default;
};

}  // namespace ostinel
