/*
 * Checks, stores, copies and prints the settings by way of a table of option rows. A row is found
 * by flag or key and points to the StoredSettings member it fills, so the functions here switch on
 * the row's kind instead of naming settings. applyOption takes a single given value, loadOption
 * the entries of a settings file, and savedOption turns a member back into such entries. A refusal
 * is returned before anything is written, so the settings stay as they were.
 */
#include "settings/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <type_traits>
#include <utility>

#include "common/authority.h"
#include "common/ip_network.h"
#include "common/number_text.h"
#include "common/osc_in_address.h"
#include "common/osc_targets.h"
#include "common/printable_text.h"

namespace ostinel {

namespace {

// Gives the row's member if it has type T, else null. Callers that use the result untested rely on
// the row's kind agreeing with its member's type; going through a null member pointer is
// undefined.
template <class T>
T StoredSettings::*memberOf(const Option& row) {
  const auto* m = std::get_if<T StoredSettings::*>(&row.member);
  return m ? *m : nullptr;
}

// The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: it would be found at every position and the loop would never
// end.
void replaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string trimmed(std::string_view text) {
  // The cast is needed because std::isspace is undefined for negative char values.
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// With an autoText of "auto" the refusal reads "auto or a number from ...".
std::string autoOr(const Option& row) { return row.autoText.empty() ? "" : std::string(row.autoText) + " or "; }

}  // namespace

// Rows that don't take storedMode are passed over, and list members are not set here. A row's
// member has one type, so at most one of the three assignments runs for it.
StoredSettings::StoredSettings() {
  for (const Option* row : allOptions) {
    if (!row->takes(storedMode)) continue;
    if (auto m = memberOf<double>(*row)) this->*m = row->fallback;
    if (auto m = memberOf<bool>(*row)) this->*m = row->fallback != 0;
    if (auto m = memberOf<std::string>(*row)) this->*m = std::string(row->fallbackText);
  }
}

std::string Option::rangeText() const { return formatFixed(min, decimals) + " to " + formatFixed(max, decimals); }

// Lists and actions have no single default to show, so they give an empty text.
std::string Option::fallbackShown() const {
  switch (kind) {
    case OptionKind::number: return shortestDecimal(fallback);
    case OptionKind::toggle: return fallback != 0 ? "true" : "false";
    case OptionKind::text: return std::string(fallbackText);
    case OptionKind::list:
    case OptionKind::action: return "";
  }
  return "";
}

// A number reads as its range, a space and the unit, then ", or " and the automatic word if the
// row has one.
std::string Option::takesText() const {
  switch (kind) {
    case OptionKind::number: {
      std::string text = rangeText();
      text.append(" ").append(unit);
      if (!autoText.empty()) text.append(", or ").append(autoText);
      return text;
    }
    case OptionKind::toggle: return "true or false";
    case OptionKind::list: return "a list, entries separated by commas";
    case OptionKind::text: return value.empty() ? "text" : std::string(value);
    case OptionKind::action: return "";
  }
  return "";
}

// Placeholders are filled in for numbers alone; in the help of other kinds they would stay as
// written. The default has the row's fixed decimals here, while fallbackShown gives its shortest
// form.
std::string Option::helpText() const {
  std::string text(help);
  if (kind != OptionKind::number) return text;
  replaceAll(text, "{range}", rangeText());
  replaceAll(text, "{min}", formatFixed(min, decimals));
  replaceAll(text, "{max}", formatFixed(max, decimals));
  replaceAll(text, "{default}", formatFixed(fallback, decimals));
  return text;
}

namespace option {

bool validChannel(std::string_view value) { return parseInputChannel(value).has_value(); }

// An empty host is accepted without being parsed.
bool validHost(std::string_view value) { return value.empty() || isValidAuthority(value); }

// A target without its port would only be skipped once the run is going.
bool validOscTarget(std::string_view value) { return !parseOscTargets({std::string(value)}).valid.empty(); }

bool validBar(std::string_view value) { return value == barAutoText || value == barManualText; }

// The wanted text starts with "be" because refusalText puts "must" before it. The row's member
// must be a string.
std::optional<Refusal> applyListenAddress(const Option& row, StoredSettings& into, std::string_view value) {
  if (!parseOscInAddress(value)) return Refusal{"be " + std::string(listenAddressForm), std::string(value)};
  into.*memberOf<std::string>(row) = std::string(value);
  return std::nullopt;
}

// For a flag that switches a setting off: the value is ignored, and the row's member must be a
// bool. Without this hook, applyOption would set a toggle to true.
std::optional<Refusal> applyOff(const Option& row, StoredSettings& into, std::string_view) {
  into.*memberOf<bool>(row) = false;
  return std::nullopt;
}

// Adds to the list, so giving the option again extends it. The whole value is checked first, so
// one bad entry keeps the good ones beside it out too.
std::optional<Refusal> applyOscInFrom(const Option& row, StoredSettings& into, std::string_view value) {
  std::vector<std::string> entries = splitOscTargets(value);
  const IpNetworks networks = parseIpNetworks(entries);
  // A value without entries is refused as a whole; otherwise the first invalid entry is named.
  if (entries.empty() || !networks.invalid.empty())
    return Refusal{std::string(row.wantedText),
                   networks.invalid.empty() ? std::string(value) : networks.invalid.front()};
  auto& list = into.*memberOf<std::vector<std::string>>(row);
  for (std::string& e : entries) list.push_back(std::move(e));
  return std::nullopt;
}

// Shows the targets that parse, so a list with none valid reads "off" although it isn't empty.
std::optional<std::string> shownOsc(const StoredSettings& s) {
  std::string targets;
  for (const OscTarget& t : parseOscTargets(s.oscTargets).valid) targets += (targets.empty() ? "" : ",") + t.text;
  return targets.empty() ? "off" : targets;
}

// On, connected to these ports: "usb:in,synth:in"; on without ports: "on".
std::optional<std::string> shownMidi(const StoredSettings& s) {
  std::string ports;
  for (const std::string& port : s.midiPorts) ports += (ports.empty() ? "" : ",") + port;
  // A switched-off setting shows "off" even while ports are still stored.
  return !s.midi ? "off" : ports.empty() ? "on" : ports;
}

std::optional<std::string> shownJump(const StoredSettings& s) {
  return s.jumpBpm > 0 ? shortestDecimal(s.jumpBpm) : "off";
}

std::optional<std::string> shownOscIn(const StoredSettings& s) { return s.oscIn.empty() ? "off" : s.oscIn; }

// Only where OSC in listens.
std::optional<std::string> shownOscInFrom(const StoredSettings& s) {
  // No text at all makes headerFields leave the field out, where "off" would still be shown.
  if (s.oscIn.empty()) return std::nullopt;
  std::string from;
  for (const std::string& sender : s.oscInFrom) from += (from.empty() ? "" : ",") + sender;
  return from.empty() ? "any" : from;
}

}  // namespace option

// Rows without a flag hold an empty one; the emptiness test keeps an empty `flag` from matching
// them.
const Option* optionByFlag(std::string_view flag) {
  const auto it = std::find_if(allOptions.begin(), allOptions.end(),
                               [&](const Option* row) { return !row->flag.empty() && row->flag == flag; });
  return it == allOptions.end() ? nullptr : *it;
}

const Option* optionByKey(std::string_view key) {
  const auto it = std::find_if(allOptions.begin(), allOptions.end(),
                               [&](const Option* row) { return !row->key.empty() && row->key == key; });
  return it == allOptions.end() ? nullptr : *it;
}

// Both bounds are allowed. The isfinite test is needed for NaN, which compares false with both
// bounds and would pass as in range. On refusal `number` is left unchanged.
std::optional<Refusal> readNumber(const Option& row, std::string_view value, double& number) {
  const std::optional<double> v = parseWholeDouble(value);
  if (!v || !std::isfinite(*v) || *v < row.min || *v > row.max)
    return Refusal{"be " + autoOr(row) + "a number from " + row.rangeText() + " " + std::string(row.unit),
                   std::string(value)};
  number = *v;
  return std::nullopt;
}

std::optional<Refusal> applyOption(const Option& row, StoredSettings& into, std::string_view value) {
  // A row's own hook replaces everything below, including the `valid` check.
  if (row.apply) return row.apply(row, into, value);
  // Looked at for text and list rows; numbers are checked by their range instead.
  const bool refused = row.valid && !row.valid(value);
  switch (row.kind) {
    case OptionKind::text:
      if (refused) return Refusal{std::string(row.wantedText), std::string(value)};
      into.*memberOf<std::string>(row) = std::string(value);
      return std::nullopt;
    case OptionKind::number: {
      // The automatic word sets just the flag, so the number stored before stays. A number given
      // later clears the flag again.
      if (row.autoMember && value == row.autoText) {
        into.*row.autoMember = true;
        return std::nullopt;
      }
      double number = 0;
      if (auto refusal = readNumber(row, value, number)) return refusal;
      // A row without a double member still has its value checked against the range.
      if (auto m = memberOf<double>(row)) into.*m = number;
      if (row.autoMember) into.*row.autoMember = false;
      return std::nullopt;
    }
    case OptionKind::toggle:
      into.*memberOf<bool>(row) = true;
      // The value doesn't decide the switch; it joins the row's list, if there is one.
      if (row.listMember && !value.empty()) (into.*row.listMember).emplace_back(value);
      return std::nullopt;
    case OptionKind::list:
      if (refused) return Refusal{std::string(row.wantedText), std::string(value)};
      (into.*memberOf<std::vector<std::string>>(row)).emplace_back(value);
      return std::nullopt;
    case OptionKind::action: return std::nullopt;
  }
  return std::nullopt;
}

// Reads a stored setting. Unlike applyOption it doesn't call the row's `apply` hook, and a list
// replaces the old one instead of growing it.
std::optional<Refusal> loadOption(const Option& row, StoredSettings& into, std::span<const std::string> entries) {
  // No entries count as an empty text, which a toggle refuses; a list is left empty by them.
  const std::string text = entries.empty() ? std::string() : entries.front();
  switch (row.kind) {
    case OptionKind::text:
      // Rows not marked checkedInFile take the text exactly as stored, outer blanks included and
      // unchecked.
      if (row.checkedInFile && row.valid && !row.valid(trimmed(text))) return Refusal{row.takesText(), text};
      into.*memberOf<std::string>(row) = row.checkedInFile ? trimmed(text) : text;
      return std::nullopt;
    case OptionKind::number: {
      // A hand-edited or damaged file must not set a value the window could never give.
      const std::string t = trimmed(text);
      if (row.autoMember && t == row.autoText) {
        into.*row.autoMember = true;
        return std::nullopt;
      }
      const std::optional<double> v = parseWholeDouble(t);
      // Same test as in readNumber, NaN included, but the refusal shows the bounds in their
      // shortest form.
      if (!v || !std::isfinite(*v) || *v < row.min || *v > row.max)
        return Refusal{autoOr(row) + "a number from " + shortestDecimal(row.min) + " to " + shortestDecimal(row.max),
                       text};
      into.*memberOf<double>(row) = *v;
      if (row.autoMember) into.*row.autoMember = false;
      return std::nullopt;
    }
    case OptionKind::toggle: {
      // As written, or as typed by hand; any other text ("maybe", "on") is no switch.
      std::string t = trimmed(text);
      // Lower case first, so that "True" and "TRUE" are taken as well.
      std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
      if (t != "true" && t != "1" && t != "false" && t != "0") return Refusal{"true or false", text};
      into.*memberOf<bool>(row) = t == "true" || t == "1";
      return std::nullopt;
    }
    case OptionKind::list: {
      std::vector<std::string> out;
      for (const std::string& entry : entries) {
        if (row.blanksSeparate) {
          for (std::string& piece : splitOscTargets(entry)) out.push_back(std::move(piece));
          continue;
        }
        std::size_t from = 0;
        // `from` may equal the size: after a trailing comma or for an empty entry, one empty piece
        // is read and dropped. With "a, b," the pieces start at 0, 2 and 5 and give "a", "b" and
        // nothing; `from` is then 6 and the loop ends.
        while (from <= entry.size()) {
          const std::size_t comma = std::min(entry.find(',', from), entry.size());
          std::string piece = trimmed(std::string_view(entry).substr(from, comma - from));
          if (!piece.empty()) out.push_back(std::move(piece));
          from = comma + 1;
        }
      }
      into.*memberOf<std::vector<std::string>>(row) = std::move(out);
      return std::nullopt;
    }
    case OptionKind::action: return std::nullopt;
  }
  return std::nullopt;
}

// The counterpart of loadOption: toggles are written with words it accepts, and lists with one
// element per entry.
std::vector<std::string> savedOption(const Option& row, const StoredSettings& from) {
  switch (row.kind) {
    case OptionKind::text: return {from.*memberOf<std::string>(row)};
    case OptionKind::number:
      // While automatic is on, its word is saved in place of the number, which is therefore not
      // kept in the file.
      if (row.autoMember && from.*row.autoMember) return {std::string(row.autoText)};
      return {shortestDecimal(from.*memberOf<double>(row))};
    case OptionKind::toggle: return {from.*memberOf<bool>(row) ? "true" : "false"};
    case OptionKind::list: return from.*memberOf<std::vector<std::string>>(row);
    case OptionKind::action: return {};
  }
  return {};
}

// The pointer leads into `settings` and is good only as long as that object lives; null if the row
// holds no number.
double* numberIn(const Option& row, StoredSettings& settings) {
  double StoredSettings::*member = memberOf<double>(row);
  return member ? &(settings.*member) : nullptr;
}

void copyOption(const Option& row, const StoredSettings& from, StoredSettings& into) {
  // "auto" keeps the number it starts from.
  const bool autoOn = row.autoMember && from.*row.autoMember;
  // Copies whatever type the row's member has. A row without a member holds monostate, for which
  // the assignment must not be compiled.
  std::visit(
      [&](auto member) {
        if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
          if (!autoOn) into.*member = from.*member;
        }
      },
      row.member);
  // Copied when off too, so that a number taken from `from` isn't left marked as automatic in
  // `into`.
  if (row.autoMember) into.*row.autoMember = from.*row.autoMember;
  if (row.listMember) into.*row.listMember = from.*row.listMember;
}

// `wanted` must start with a verb, as in "be a number from ..."; loadOption's refusals leave the
// verb out and don't fit this sentence.
std::string refusalText(std::string_view who, const Refusal& refusal) {
  return std::string(who) + " must " + refusal.wanted + ", not \"" + printableText(refusal.value) + "\"";
}

// The fields come in the order of allOptions, named by headerName or, where that is empty, by the
// key.
std::vector<std::pair<std::string, std::string>> headerFields(const StoredSettings& settings) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const Option* row : allOptions) {
    if (!row->inHeader) continue;
    std::string name(row->headerName.empty() ? row->key : row->headerName);
    // A row's own `shown` goes before the kinds below and may drop the field by returning nothing.
    if (row->shown) {
      if (std::optional<std::string> text = row->shown(settings))
        fields.emplace_back(std::move(name), std::move(*text));
      continue;
    }
    std::string text;
    switch (row->kind) {
      case OptionKind::text: text = settings.*memberOf<std::string>(*row); break;
      case OptionKind::number:
        text = row->autoMember && settings.*row->autoMember ? std::string(row->autoText)
                                                            : shortestDecimal(settings.*memberOf<double>(*row));
        break;
      // Toggles read "on" and "off" here, not the "true" and "false" that savedOption writes.
      case OptionKind::toggle: text = settings.*memberOf<bool>(*row) ? "on" : "off"; break;
      case OptionKind::list:
        for (const std::string& e : settings.*memberOf<std::vector<std::string>>(*row))
          text += (text.empty() ? "" : ",") + e;
        break;
      case OptionKind::action: break;
    }
    fields.emplace_back(std::move(name), std::move(text));
  }
  return fields;
}

}  // namespace ostinel
