#pragma once
// Every command one row: its OSC address and arguments, its name on the remote page, the window's
// control and keys, and the words its notice opens with. OSC in, the page, the window and the
// engine's notices all read it, so a new command is one row here and its handler in the engine.
//
// Threads: constant data and pure look-ups, any thread.

#include <array>
#include <cstddef>
#include <string_view>

#include "common/command.h"

namespace ostinel {

/// What a command carries, on OSC in and on the page alike.
enum class CommandArguments {
  /// OSC: none, or one number or boolean (a surface's 1 on press; its 0 on release is nothing). Page: none.
  button,
  /// OSC: one number (f, i or d), 20-500 BPM. Page: "bpm", a number.
  tempo,
  /// OSC: "auto", "fixed" (the run's own) or one number (f, i or d), the fixed range's lower end,
  /// 60-150 BPM. Page: "auto", a boolean.
  range,
  /// OSC: "auto" (the 1 found from the music) or "manual" (the first beat until a resync). Page:
  /// "auto", a boolean.
  bar,
};

/// The window's control a command is given by.
enum class WindowControl { none, mainButton, resyncButton, halfButton, doubleButton, tapButton, barSwitch };

/// What the notice of a command taken shows after its words.
enum class NoticeValue {
  none,   ///< the words alone: "Resync on the 1"
  tempo,  ///< the tempo it left: "Half time: 87.00 BPM"
  range,  ///< the range it set: "Range: auto", "Range: 96\u2013192 BPM"
  bar,    ///< where the bar's 1 now comes from: "Bar: auto", "Bar: manual"
};

/// One command as every control knows it.
struct CommandRow {
  CommandKind kind;
  std::string_view oscAddress;   ///< OSC in's address
  CommandArguments arguments;    ///< what it carries
  std::string_view pageName;     ///< the page's "command" value (and its element's data-command); "" = not on the page
  WindowControl windowControl;   ///< none = not in the window
  std::string_view windowKeys;   ///< the window's keys in Qt's portable text, "; " between two; "" = none
  std::string_view noticeWords;  ///< what its notice opens with
  NoticeValue noticeValue;
  std::string_view does;  ///< what it does, for the manual and the README
};

/// Every command, in the order of `CommandKind`.
inline constexpr std::array<CommandRow, 9> commandTable{{
    {CommandKind::resync, "/ostinel/resync", CommandArguments::button, "resync", WindowControl::resyncButton, "",
     "Resync on the 1", NoticeValue::none, "Resync on the 1: the grid's beat nearest the press becomes the 1"},
    {CommandKind::halfTime, "/ostinel/half", CommandArguments::button, "half", WindowControl::halfButton, "/",
     "Half time", NoticeValue::tempo, "half time: the followed tempo halves, exactly"},
    {CommandKind::doubleTime, "/ostinel/double", CommandArguments::button, "double", WindowControl::doubleButton, "*",
     "Double time", NoticeValue::tempo, "double time: the followed tempo doubles, exactly"},
    {CommandKind::tap, "/ostinel/tap", CommandArguments::button, "tap", WindowControl::tapButton, "T", "Tapped",
     NoticeValue::tempo, "one tap; four or more, each less than 2 s after the last, set the tempo"},
    {CommandKind::setTempo, "/ostinel/bpm", CommandArguments::tempo, "tempo", WindowControl::none, "", "Tempo set",
     NoticeValue::tempo, "a tempo set by hand"},
    {CommandKind::setRange, "/ostinel/range", CommandArguments::range, "range", WindowControl::none, "", "Range",
     NoticeValue::range, "the range for this run: found from the music, the run's own, or a fixed one"},
    {CommandKind::setBar, "/ostinel/bar", CommandArguments::bar, "bar", WindowControl::barSwitch, "", "Bar",
     NoticeValue::bar, "the bar's 1 for this run: found from the music, or the first beat until a resync"},
    // Start and stop share the window's main button: it does the one that fits.
    {CommandKind::start, "/ostinel/start", CommandArguments::button, "", WindowControl::mainButton, "Return; Enter",
     "Start", NoticeValue::none, "start listening (the window only: headless mode always listens)"},
    {CommandKind::stop, "/ostinel/stop", CommandArguments::button, "", WindowControl::mainButton, "Return; Enter",
     "Stop", NoticeValue::none, "stop listening (the window only)"},
}};

/// What OSC in takes at a row with `arguments`, for the manual and the README.
constexpr std::string_view oscArgumentsText(CommandArguments arguments) {
  switch (arguments) {
    case CommandArguments::button: return "none, or a button's 1 (its 0 on release does nothing)";
    case CommandArguments::tempo: return "f, i or d: BPM, 20-500";
    case CommandArguments::range:
      return "s: auto (found from the music) or fixed (the run's own); or f, i or d: the fixed range's lower end, "
             "60-150 BPM";
    case CommandArguments::bar: return "s: auto (found from the music) or manual (the first beat until a resync)";
  }
  return "";
}

constexpr bool rowsFollowTheKinds() {
  for (std::size_t i = 0; i < commandTable.size(); ++i)
    if (static_cast<std::size_t>(commandTable[i].kind) != i) return false;
  return true;
}
static_assert(rowsFollowTheKinds(), "one row per CommandKind, in its order");

/// The row of `kind`.
constexpr const CommandRow& commandRow(CommandKind kind) { return commandTable[static_cast<std::size_t>(kind)]; }
/// The row whose OSC address is `path`; none for any other.
const CommandRow* commandAtOscAddress(std::string_view path);
/// The row the page names `name`; none for any other (and for "").
const CommandRow* commandOnPage(std::string_view name);

}  // namespace ostinel
