#include "engine/input/osc_command.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/command_table.h"
#include "common/tempo_rules.h"
#include "tracking/follower.h"

namespace ostinel {

namespace {

constexpr std::string_view bundleTag{"#bundle\0", 8};
constexpr std::size_t bundleHeaderBytes = 16;  // the tag and the time tag
constexpr std::size_t bundleElementSizeBytes = 4;
// Bundles inside bundles: more than this is no control surface's doing.
constexpr int maxBundleDepth = 8;

struct MessageDeleter {
  void operator()(lo_message m) const { lo_message_free(m); }
};
using MessagePtr = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageDeleter>;

// liblo lays arguments 4 bytes apart, so an 8-byte value may sit unaligned: copied out.
template <class T>
T argAs(const lo_arg* arg) {
  T v{};
  std::memcpy(&v, arg, sizeof v);
  return v;
}

// One numeric or boolean argument as a number; none for any other type.
std::optional<double> numberOf(char type, const lo_arg* arg) {
  switch (type) {
    case LO_FLOAT: return argAs<float>(arg);
    case LO_INT32: return argAs<std::int32_t>(arg);
    case LO_DOUBLE: return argAs<double>(arg);
    case LO_INT64: return static_cast<double>(argAs<std::int64_t>(arg));
    case LO_TRUE: return 1.0;
    case LO_FALSE: return 0.0;
    default: return std::nullopt;
  }
}

constexpr std::string_view rangeAutoText = "auto";
constexpr std::string_view rangeFixedText = "fixed";
constexpr std::string_view barAutoText = "auto";
constexpr std::string_view barManualText = "manual";

OscVerdict dropped(OscDrop kind) { return OscVerdict{std::nullopt, kind}; }
OscVerdict taken(CommandKind kind, double bpm = 0, bool rangeAuto = false) {
  Command c;
  c.kind = kind;
  c.bpm = bpm;
  c.source = CommandSource::osc;
  c.rangeAuto = rangeAuto;
  return OscVerdict{c, std::nullopt};
}

bool isNumberType(char type) { return type == LO_FLOAT || type == LO_INT32 || type == LO_DOUBLE; }

// No argument, or a button's value: its release (0) is nothing.
OscVerdict buttonVerdict(CommandKind kind, std::string_view types, lo_arg* const* argv) {
  if (types.empty()) return taken(kind);
  if (types.size() != 1) return dropped(OscDrop::wrongArguments);
  const std::optional<double> value = numberOf(types[0], argv[0]);
  if (!value || std::isnan(*value)) return dropped(OscDrop::wrongArguments);
  if (*value == 0) return OscVerdict{};
  return taken(kind);
}

OscVerdict tempoVerdict(std::string_view types, lo_arg* const* argv) {
  if (types.size() != 1 || !isNumberType(types[0])) return dropped(OscDrop::wrongArguments);
  const double bpm = *numberOf(types[0], argv[0]);
  if (!std::isfinite(bpm) || !isUsableTempo(bpm)) return dropped(OscDrop::wrongArguments);
  return taken(CommandKind::setTempo, bpm);
}

// "auto", "fixed" (the run's own range) or the fixed range's lower end.
OscVerdict rangeVerdict(std::string_view types, lo_arg* const* argv) {
  if (types.size() != 1) return dropped(OscDrop::wrongArguments);
  if (types[0] == LO_STRING) {
    const std::string_view text(&argv[0]->s);
    if (text == rangeAutoText) return taken(CommandKind::setRange, 0, true);
    if (text == rangeFixedText) return taken(CommandKind::setRange);
    return dropped(OscDrop::wrongArguments);
  }
  if (!isNumberType(types[0])) return dropped(OscDrop::wrongArguments);
  const double lo = *numberOf(types[0], argv[0]);
  if (!(lo >= Follower::minRangeLoBpm && lo <= Follower::maxRangeLoBpm)) return dropped(OscDrop::wrongArguments);
  return taken(CommandKind::setRange, lo);
}

// "auto" (the 1 found from the music) or "manual".
OscVerdict barVerdict(std::string_view types, lo_arg* const* argv) {
  if (types.size() != 1 || types[0] != LO_STRING) return dropped(OscDrop::wrongArguments);
  const std::string_view text(&argv[0]->s);
  if (text != barAutoText && text != barManualText) return dropped(OscDrop::wrongArguments);
  OscVerdict v = taken(CommandKind::setBar);
  v.command->barAuto = text == barAutoText;
  return v;
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

void decodeMessage(const std::uint8_t* data, std::size_t size, std::vector<OscVerdict>& out) {
  // liblo's deserialiser wants writable bytes; it decodes from a copy of its own, this is another.
  std::vector<std::uint8_t> bytes(data, data + size);
  int result = 0;
  const MessagePtr m(lo_message_deserialise(bytes.data(), bytes.size(), &result));
  if (!m) {
    out.push_back(dropped(OscDrop::malformed));
    return;
  }
  // Decoded, so the address is a terminated string at the start.
  const std::string_view path(reinterpret_cast<const char*>(bytes.data()),
                              strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const char* types = lo_message_get_types(m.get());
  const std::string_view typeText = types ? std::string_view(types) : std::string_view();
  const int argc = lo_message_get_argc(m.get());
  if (argc < 0 || static_cast<std::size_t>(argc) != typeText.size()) {
    out.push_back(dropped(OscDrop::malformed));
    return;
  }
  out.push_back(parseOscCommand(path, typeText, lo_message_get_argv(m.get())));
}

// False once the packet has given all the messages it may: the rest of it, in this bundle and in
// every bundle around it, is one malformed verdict, not one for each level.
bool decodeElement(const std::uint8_t* data, std::size_t size, int depth, std::vector<OscVerdict>& out) {
  if (size < bundleTag.size() || std::memcmp(data, bundleTag.data(), bundleTag.size()) != 0) {
    decodeMessage(data, size, out);
    return true;
  }
  if (depth >= maxBundleDepth || size < bundleHeaderBytes) {
    out.push_back(dropped(OscDrop::malformed));
    return true;
  }
  std::size_t at = bundleHeaderBytes;
  while (at < size) {
    if (out.size() >= maxOscMessagesPerPacket) {
      out.push_back(dropped(OscDrop::malformed));
      return false;
    }
    const std::size_t left = size - at;
    const std::size_t length = left < bundleElementSizeBytes ? 0 : bigEndian32(data + at);
    if (left < bundleElementSizeBytes || length == 0 || length > left - bundleElementSizeBytes) {
      out.push_back(dropped(OscDrop::malformed));
      return true;
    }
    if (!decodeElement(data + at + bundleElementSizeBytes, length, depth + 1, out)) return false;
    at += bundleElementSizeBytes + length;
  }
  return true;
}

}  // namespace

OscVerdict parseOscCommand(std::string_view path, std::string_view types, lo_arg* const* argv) {
  const CommandRow* row = commandAtOscAddress(path);
  if (!row) return dropped(OscDrop::unknown);
  switch (row->arguments) {
    case CommandArguments::button: return buttonVerdict(row->kind, types, argv);
    case CommandArguments::tempo: return tempoVerdict(types, argv);
    case CommandArguments::range: return rangeVerdict(types, argv);
    case CommandArguments::bar: return barVerdict(types, argv);
  }
  return dropped(OscDrop::unknown);
}

std::vector<OscVerdict> decodeOscPacket(const std::uint8_t* data, std::size_t size) {
  std::vector<OscVerdict> out;
  decodeElement(data, size, 0, out);
  if (out.empty()) out.push_back(dropped(OscDrop::malformed));  // an empty bundle carries nothing
  return out;
}

}  // namespace ostinel
