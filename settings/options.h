#pragma once
// The table of options: each setting is one row, read by the command line, --help, the man page,
// the settings file and the start request. A value out of range is refused here, in one shape.
//
// Threads: the rows are constants; the functions are pure and may run on any thread.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/input_channel.h"
#include "common/tempo_rules.h"
#include "engine/engine_control.h"
#include "tracking/follower.h"

namespace ostinel {

/// Every persisted value, as a run starts from them: what the engine's start takes (its input
/// still to be found by name), and what only the program around the engine uses. A fresh one
/// holds the table's defaults.
struct StoredSettings : StartRequest {
  StoredSettings();
  std::string deviceName;              ///< the input's name; "" = the system's default input
  std::string oscIn;                   ///< OSC in's "[ADDR:]PORT"; "" = off
  std::vector<std::string> oscInFrom;  ///< the only senders OSC in hears, hosts or networks; none = everyone
  std::string web;                     ///< the remote page's "[ADDR:]PORT"; "" = off
  std::string webToken;                ///< the remote page's access token; "" = none made yet
  std::string bar;                     ///< where the bar's 1 comes from: barAutoText or barManualText
  bool operator==(const StoredSettings&) const = default;
};

/// What a row's value is.
enum class OptionKind {
  text,    ///< a string as typed
  number,  ///< a finite number within [min, max]
  toggle,  ///< on or off; on the command line a flag without value
  list,    ///< strings; on the command line the option repeats
  action,  ///< a command-line flag that holds no setting
};

/// Which modes take a row (bits).
enum OptionMode : unsigned {
  listenMode = 1,  ///< --listen's command line
  testMode = 2,    ///< --test's command line
  storedMode = 4,  ///< the settings file (the window's settings, under --listen's command line)
};

/// A row's value in the settings: which member of StoredSettings holds it.
using OptionMember = std::variant<std::monostate, std::string StoredSettings::*, double StoredSettings::*,
                                  bool StoredSettings::*, std::vector<std::string> StoredSettings::*>;

/// Why a value is refused: what the row wants ("be a number from 0 to 200 BPM") and the value.
struct Refusal {
  std::string wanted;  ///< on the command line with its verb ("be ...", "list ..."); in the file without
  std::string value;   ///< the refused text as given
};

/// Where a value comes from; each says what it wants in its own words.
enum class OptionSource { commandLine, file };

struct Option;
/// A row's own reading of a command-line value into `into`; the refusal when it can't take it.
using OptionApply = std::optional<Refusal> (*)(const Option& row, StoredSettings& into, std::string_view value);
/// A row's own text in the --listen header; none = the field is left out.
using OptionShown = std::optional<std::string> (*)(const StoredSettings& settings);

/// One setting. Rows are constants below; `allOptions` lists them in --help's order.
struct Option {
  std::string_view name;  ///< what the setting is, in a few words ("MIDI clock offset")
  std::string_view flag;  ///< the command line's option ("--midi-offset"); "" = none
  std::string_view key;   ///< the settings file's key ("midi-offset"); "" = not stored
  OptionKind kind = OptionKind::text;
  std::string_view value;         ///< what --help shows for the value ("MS"); "" = a flag without value
  std::string_view unit;          ///< the number's unit as errors show it ("ms")
  double min = 0;                 ///< numbers: the lowest value taken
  double max = 0;                 ///< numbers: the highest value taken
  int decimals = 0;               ///< numbers: decimals --help and the errors show the range with
  double fallback = 0;            ///< numbers and toggles (0 or 1): the default
  std::string_view fallbackText;  ///< texts: the default
  std::string_view help;          ///< --help's line; "{range}" stands for "MIN to MAX", "{min}", "{max}", "{default}"
  std::string_view keyHelp;       ///< what the settings key means, where --help's line speaks of the option only
  unsigned modes = 0;             ///< OptionMode bits
  OptionMember member;            ///< where the value lives; monostate = nowhere (an action)
  bool valueOptional = false;     ///< the value may be left off (the next argument is then an option)
  bool blanksSeparate = true;     ///< lists: a hand-edited entry splits at blanks too, not only commas
  bool secret = false;            ///< the settings file is kept to its owner once it holds this
  std::string_view autoText;      ///< numbers: a text taken besides a number ("auto"); "" = none
  bool StoredSettings::*autoMember = nullptr;                      ///< where `autoText` is kept
  std::vector<std::string> StoredSettings::*listMember = nullptr;  ///< toggles: where the values given with it go
  std::string_view wantedText;  ///< texts and lists: what a value must be, with its verb ("be HOST:PORT")
  bool (*valid)(std::string_view value) = nullptr;  ///< texts and lists: whether a value is taken; none = any
  bool checkedInFile = false;                       ///< texts: a stored value `valid` refuses is refused too
  OptionApply apply = nullptr;                      ///< a reading of its own; none = by kind
  bool inHeader = false;                            ///< shown in --listen's header line
  std::string_view headerName;                      ///< the header's name for it; "" = the key
  OptionShown shown = nullptr;                      ///< the header's text of its own; none = by kind

  /// The range as --help and the command line's errors show it: "MIN to MAX".
  std::string rangeText() const;
  /// The default as the settings file would hold it ("1.5", "true", "127.0.0.1:8080", "").
  std::string fallbackShown() const;
  /// What the settings file takes for it: "60 to 150 BPM, or auto", "true or false", "HOST:PORT".
  std::string takesText() const;
  /// --help's line, its placeholders filled in.
  std::string helpText() const;
  /// Whether `mode` takes the row.
  bool takes(OptionMode mode) const { return (modes & mode) != 0; }
};

namespace option {

// The rows' own checks, readings and header texts (any thread, pure).
/// Whether `value` is an input channel: "N" from 1, or "mix".
bool validChannel(std::string_view value);
/// Whether `value` is Arena's host: "" (none) or HOST[:PORT].
bool validHost(std::string_view value);
/// Whether `value` is an OSC target HOST:PORT.
bool validOscTarget(std::string_view value);
/// Whether `value` says where the bar's 1 comes from: barAutoText or barManualText.
bool validBar(std::string_view value);
/// Reads a listening address "[ADDR:]PORT" into the row's text.
std::optional<Refusal> applyListenAddress(const Option& row, StoredSettings& into, std::string_view value);
/// Turns the row's switch off.
std::optional<Refusal> applyOff(const Option& row, StoredSettings& into, std::string_view value);
/// Appends the hosts and networks of a comma-separated list, each checked.
std::optional<Refusal> applyOscInFrom(const Option& row, StoredSettings& into, std::string_view value);
/// The usable OSC targets joined by commas; "off" when none.
std::optional<std::string> shownOsc(const StoredSettings& s);
/// "off", "on", or the ports MIDI clock is connected to.
std::optional<std::string> shownMidi(const StoredSettings& s);
/// The jump in BPM; "off" at 0.
std::optional<std::string> shownJump(const StoredSettings& s);
/// OSC in's address; "off" when it doesn't listen.
std::optional<std::string> shownOscIn(const StoredSettings& s);
/// The senders OSC in hears ("any" for everyone); none while OSC in is off.
std::optional<std::string> shownOscInFrom(const StoredSettings& s);

/// The range's text for a range found from the music.
inline constexpr const char* rangeAutoText = "auto";
/// The bar's text for the 1 found from the music.
inline constexpr const char* barAutoText = "auto";
/// The bar's text for the 1 set by hand only (the first beat until a resync).
inline constexpr const char* barManualText = "manual";

inline constexpr Option device{.name = "input",
                               .flag = "--device",
                               .key = "device",
                               .value = "NAME|INDEX",
                               .help = "the input, by its exact name or its index (see --list-devices)",
                               .modes = listenMode | storedMode,
                               .member = &StoredSettings::deviceName};
static_assert(maxInputChannelNumber == 64, "the channel row's wanted text names the highest channel");
inline constexpr Option channel{.name = "input channel",
                                .flag = "--channel",
                                .key = "channel",
                                .value = "N|mix",
                                .fallbackText = "1",
                                .help = "the input's channel to follow, from 1 (default), or mix: the mean of all",
                                .modes = listenMode | testMode | storedMode,
                                .member = &StoredSettings::channel,
                                .wantedText = "be a channel from 1 to 64 or mix",
                                .valid = validChannel,
                                .checkedInFile = true,
                                .inHeader = true};
inline constexpr Option host{.name = "Arena's web server",
                             .flag = "--host",
                             .key = "host",
                             .value = "HOST:PORT",
                             .fallbackText = "127.0.0.1:8080",
                             .help = "Arena's web server; \"\" for none",
                             .modes = listenMode | storedMode,
                             .member = &StoredSettings::host,
                             .wantedText = "be HOST or HOST:PORT (\"\" for none)",
                             .valid = validHost,
                             .inHeader = true,
                             .headerName = "arena"};
inline constexpr Option glide{.name = "glide rate",
                              .flag = "--glide",
                              .key = "glide",
                              .kind = OptionKind::number,
                              .value = "BPM_PER_S",
                              .unit = "BPM/s",
                              .min = 0.1,
                              .max = 2.0,
                              .decimals = 1,
                              .fallback = Follower::defaultGlideBpmPerSec,
                              .help = "glide rate, {range} BPM per second",
                              .modes = listenMode | storedMode,
                              .member = &StoredSettings::glideBpmPerSec};
inline constexpr Option confirm{.name = "confirm time",
                                .flag = "--confirm",
                                .key = "confirm",
                                .kind = OptionKind::number,
                                .value = "S",
                                .unit = "s",
                                .min = 4,
                                .max = 20,
                                .fallback = Follower::defaultConfirmSec,
                                .help = "confirm time, {range} seconds",
                                .modes = listenMode | storedMode,
                                .member = &StoredSettings::confirmSec};
inline constexpr Option link{.name = "Link",
                             .flag = "--link",
                             .key = "link",
                             .kind = OptionKind::toggle,
                             .help = "share the tempo with the Link session on the network",
                             .modes = listenMode | storedMode,
                             .member = &StoredSettings::link,
                             .inHeader = true};
inline constexpr Option noLink{.name = "Link off",
                               .flag = "--no-link",
                               .kind = OptionKind::toggle,
                               .help = "stay out of the Link session",
                               .modes = listenMode,
                               .member = &StoredSettings::link,
                               .apply = applyOff};
inline constexpr Option osc{.name = "OSC targets",
                            .flag = "--osc",
                            .key = "osc",
                            .kind = OptionKind::list,
                            .value = "HOST:PORT",
                            .help = "send tempo and state over OSC to it; repeat for more targets",
                            .keyHelp = "send tempo and state over OSC to these targets (HOST:PORT each)",
                            .modes = listenMode | storedMode,
                            .member = &StoredSettings::oscTargets,
                            .wantedText = "be HOST:PORT",
                            .valid = validOscTarget,
                            .inHeader = true,
                            .shown = shownOsc};
inline constexpr Option linkOffset{.name = "Link offset",
                                   .flag = "--link-offset",
                                   .key = "link-offset",
                                   .kind = OptionKind::number,
                                   .value = "MS",
                                   .unit = "ms",
                                   .min = minOutputOffsetMs,
                                   .max = maxOutputOffsetMs,
                                   .help = "Link's beats this much earlier than heard, {range} ms",
                                   .modes = listenMode | storedMode,
                                   .member = &StoredSettings::linkOffsetMs,
                                   .inHeader = true};
inline constexpr Option oscOffset{.name = "OSC offset",
                                  .flag = "--osc-offset",
                                  .key = "osc-offset",
                                  .kind = OptionKind::number,
                                  .value = "MS",
                                  .unit = "ms",
                                  .min = minOutputOffsetMs,
                                  .max = maxOutputOffsetMs,
                                  .help = "OSC beat messages this much earlier than heard, {range} ms",
                                  .modes = listenMode | storedMode,
                                  .member = &StoredSettings::oscOffsetMs,
                                  .inHeader = true};
inline constexpr Option autoResync{.name = "resync on a new tempo",
                                   .flag = "--auto-resync",
                                   .key = "auto-resync",
                                   .kind = OptionKind::toggle,
                                   .help = "resync Arena on the 1 each time a new tempo locks",
                                   .modes = listenMode | storedMode,
                                   .member = &StoredSettings::autoResync,
                                   .inHeader = true};
inline constexpr Option midi{
    .name = "MIDI clock",
    .flag = "--midi",
    .key = "midi",
    .kind = OptionKind::toggle,
    .value = "[PORT]",
    .help = "MIDI clock out through JACK, connected to the JACK port PORT; repeat for more ports",
    .keyHelp = "MIDI clock out through JACK (its ports in midi-ports)",
    .modes = listenMode | storedMode,
    .member = &StoredSettings::midi,
    .valueOptional = true,
    .listMember = &StoredSettings::midiPorts,
    .inHeader = true,
    .shown = shownMidi};
inline constexpr Option midiPorts{.name = "MIDI clock's JACK ports",
                                  .key = "midi-ports",
                                  .kind = OptionKind::list,
                                  .help = "the JACK ports MIDI clock is connected to (none: not connected)",
                                  .modes = storedMode,
                                  .member = &StoredSettings::midiPorts,
                                  .blanksSeparate = false};  // JACK port names may hold blanks
inline constexpr Option midiOffset{.name = "MIDI clock offset",
                                   .flag = "--midi-offset",
                                   .key = "midi-offset",
                                   .kind = OptionKind::number,
                                   .value = "MS",
                                   .unit = "ms",
                                   .min = minOutputOffsetMs,
                                   .max = maxOutputOffsetMs,
                                   .help = "MIDI clock this much earlier than heard, {range} ms",
                                   .modes = listenMode | storedMode,
                                   .member = &StoredSettings::midiOffsetMs,
                                   .inHeader = true};
inline constexpr Option range{.name = "tempo range",
                              .flag = "--range",
                              .key = "range",
                              .kind = OptionKind::number,
                              .value = "LO|auto",
                              .unit = "BPM",
                              .min = Follower::minRangeLoBpm,
                              .max = Follower::maxRangeLoBpm,
                              .fallback = Follower::defaultLoBpm,
                              .help = "tempo range LO to twice LO, LO from {range} BPM; auto: found from the music",
                              .modes = listenMode | testMode | storedMode,
                              .member = &StoredSettings::loBpm,
                              .autoText = rangeAutoText,
                              .autoMember = &StoredSettings::autoRange,
                              .inHeader = true};
inline constexpr Option jump{.name = "jump distance",
                             .flag = "--jump",
                             .key = "jump",
                             .kind = OptionKind::number,
                             .value = "BPM",
                             .unit = "BPM",
                             .min = 0,
                             .max = 200,
                             .help = "jump to a new tempo this far away instead of gliding, {range} BPM (0 = never)",
                             .modes = listenMode | testMode | storedMode,
                             .member = &StoredSettings::jumpBpm,
                             .inHeader = true,
                             .shown = shownJump};
inline constexpr Option bar{.name = "bar's 1",
                            .flag = "--bar",
                            .key = "bar",
                            .value = "auto|manual",
                            .fallbackText = barAutoText,
                            .help = "the bar's 1: auto found from the music, manual the first beat until a resync",
                            .modes = listenMode | testMode | storedMode,
                            .member = &StoredSettings::bar,
                            .wantedText = "be auto or manual",
                            .valid = validBar,
                            .inHeader = true};
inline constexpr Option oscIn{.name = "OSC in",
                              .flag = "--osc-in",
                              .key = "osc-in",
                              .value = "[ADDR:]PORT",
                              .help = "take commands over OSC on this port (of this address only with ADDR)",
                              .modes = listenMode | storedMode,
                              .member = &StoredSettings::oscIn,
                              .apply = applyListenAddress,
                              .inHeader = true,
                              .shown = shownOscIn};
inline constexpr Option oscInFrom{
    .name = "OSC in's senders",
    .flag = "--osc-in-from",
    .key = "osc-in-from",
    .kind = OptionKind::list,
    .value = "LIST",
    .help = "hear OSC commands only from these hosts and networks (10.0.0.5,192.168.1.0/24)",
    .modes = listenMode | storedMode,
    .member = &StoredSettings::oscInFrom,
    .wantedText = "list host addresses or networks (ADDR/BITS)",
    .apply = applyOscInFrom,
    .inHeader = true,
    .shown = shownOscInFrom};
inline constexpr Option web{.name = "remote page",
                            .flag = "--web",
                            .key = "web",
                            .value = "[ADDR:]PORT",
                            .help = "serve the remote page on this port (of this address only with ADDR)",
                            .modes = listenMode | storedMode,
                            .member = &StoredSettings::web,
                            .apply = applyListenAddress};
inline constexpr Option webToken{.name = "remote page's token",
                                 .key = "web-token",
                                 .help = "the remote page's access token, made on first use",
                                 .modes = storedMode,
                                 .member = &StoredSettings::webToken,
                                 .secret = true};
inline constexpr Option webNewToken{.name = "new remote page token",
                                    .flag = "--web-new-token",
                                    .kind = OptionKind::action,
                                    .help = "make a new token for the remote page (the old page address stops working)",
                                    .modes = listenMode};
inline constexpr Option qr{
    .name = "remote page's QR code",
    .flag = "--qr",
    .kind = OptionKind::action,
    .help = "print the remote page's address as a QR code on standard error, for a phone to scan",
    .modes = listenMode};
inline constexpr Option start{.name = "start tempo",
                              .flag = "--start",
                              .kind = OptionKind::number,
                              .value = "BPM",
                              .unit = "BPM",
                              .min = minTempoBpm,
                              .max = maxTempoBpm,
                              .fallback = defaultTempoBpm,
                              .help = "start tempo of --test, {min}-{max} (default {default})",
                              .modes = testMode};

}  // namespace option

/// Every row, in --help's order.
inline constexpr std::array<const Option*, 24> allOptions{
    &option::device,     &option::channel,  &option::host,        &option::glide,      &option::confirm,
    &option::link,       &option::noLink,   &option::osc,         &option::linkOffset, &option::oscOffset,
    &option::autoResync, &option::midi,     &option::midiPorts,   &option::midiOffset, &option::start,
    &option::range,      &option::jump,     &option::bar,         &option::oscIn,      &option::oscInFrom,
    &option::web,        &option::webToken, &option::webNewToken, &option::qr};

/// The row whose command-line option is `flag`; none when no row has it.
const Option* optionByFlag(std::string_view flag);
/// The row whose settings key is `key`; none when no row has it.
const Option* optionByKey(std::string_view key);

/// Reads a number of `row` into `number`; the refusal (in the command line's words) when it is none
/// or out of range.
std::optional<Refusal> readNumber(const Option& row, std::string_view value, double& number);
/// Reads a command-line `value` of `row` into `into` (a list's value is appended); the refusal
/// when the row can't take it. A toggle or action takes no value ("" is passed).
std::optional<Refusal> applyOption(const Option& row, StoredSettings& into, std::string_view value);
/// Reads a settings-file entry of `row` (a list's entries are given one by one) into `into`; the
/// refusal (in the file's words) when the row can't take it, `into` then unchanged.
std::optional<Refusal> loadOption(const Option& row, StoredSettings& into, std::span<const std::string> entries);
/// The row's value in `from` as the settings file holds it: one entry, or a list's entries.
std::vector<std::string> savedOption(const Option& row, const StoredSettings& from);
/// The number `row` keeps in `settings`; none for a row that keeps no number.
double* numberIn(const Option& row, StoredSettings& settings);
/// Copies the row's value from `from` into `into`.
void copyOption(const Option& row, const StoredSettings& from, StoredSettings& into);

/// The one shape of a refused value: "WHO must WANTED, not "VALUE"".
std::string refusalText(std::string_view who, const Refusal& refusal);

/// The --listen header's fields for `settings`, in the table's order: name and text.
std::vector<std::pair<std::string, std::string>> headerFields(const StoredSettings& settings);

}  // namespace ostinel
