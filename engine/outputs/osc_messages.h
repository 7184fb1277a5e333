#pragma once
// Every message the OSC output sends, one row each: its address, type tags, what it carries and
// when it goes out. The sender takes its addresses from here; the manual and the README's table
// are written from it.
//
// Threads: constant data and pure look-ups, any thread.

#include <array>
#include <cstddef>
#include <string_view>

#include "tracking/section_events.h"

namespace ostinel {

/// A message the OSC output sends.
enum class OscOutMessage { bpm, state, level, beat, resync, breakdown, drop, phrase };

/// One message as receivers see it.
struct OscOutRow {
  OscOutMessage message;
  const char* address;         ///< its OSC address (liblo takes it as a C string)
  std::string_view typeTags;   ///< its arguments' OSC type tags
  std::string_view arguments;  ///< what they carry
  std::string_view when;       ///< when it goes out
};

/// Every message, in the order of `OscOutMessage`.
inline constexpr std::array<OscOutRow, 8> oscOutTable{{
    {OscOutMessage::bpm, "/ostinel/bpm", "f", "float, BPM",
     "when the tempo has moved by 0.02 BPM or more, at most every 0.1 s (the rule of Arena's writes), and again "
     "every second"},
    {OscOutMessage::state, "/ostinel/state", "s",
     "string: HOLD, LISTENING, GLIDING or LOCKED; NO SIGNAL while no signal arrives",
     "at each change, and again every second"},
    {OscOutMessage::level, "/ostinel/level", "f",
     "float, dBFS: the input's peak over the last second, rounded to 0.1 (-120 for silence)",
     "when it has moved by 0.5 dB or more, at most every 0.1 s, and again every second"},
    {OscOutMessage::beat, "/ostinel/beat", "ii",
     "int, int: place in the bar (1-4), bar (the first bar of the run is 1)",
     "on each beat while the beat grid is confident and the tempo locked, timed to arrive on the beat as heard "
     "(earlier by the OSC offset)"},
    {OscOutMessage::resync, "/ostinel/resync", "i", "int 1",
     "when \"Resync on the 1\" is pressed; the bar count then restarts at the chosen 1 (bar 1, beat 1)"},
    {OscOutMessage::breakdown, "/ostinel/breakdown", "i", "int: bar (bars since the run's first 1)",
     "a bar into a breakdown: the drums and the low band fell away while the music goes on"},
    {OscOutMessage::drop, "/ostinel/drop", "i", "int: bar",
     "a beat after the drums are back; that beat is the bar's 1 (with bar=auto)"},
    {OscOutMessage::phrase, "/ostinel/phrase", "i", "int: bar",
     "on the 1 of every 8th bar from the found 1, counted again from each drop"},
}};

constexpr bool oscOutRowsFollowTheMessages() {
  for (std::size_t i = 0; i < oscOutTable.size(); ++i)
    if (static_cast<std::size_t>(oscOutTable[i].message) != i) return false;
  return true;
}
static_assert(oscOutRowsFollowTheMessages(), "one row per OscOutMessage, in its order");

/// The address of `message`.
constexpr const char* oscOutAddress(OscOutMessage message) {
  return oscOutTable[static_cast<std::size_t>(message)].address;
}

/// The message that tells a turn of the music's sections.
constexpr OscOutMessage oscOutMessageOf(SectionKind kind) {
  switch (kind) {
    case SectionKind::breakdown: return OscOutMessage::breakdown;
    case SectionKind::drop: return OscOutMessage::drop;
    case SectionKind::phrase: return OscOutMessage::phrase;
  }
  return OscOutMessage::phrase;
}

}  // namespace ostinel
