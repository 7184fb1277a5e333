#include "remote/page_command.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace ostinel {

namespace {

struct NamedCommand {
  std::string_view name;
  CommandKind kind;
};
constexpr NamedCommand buttonCommands[] = {
    {"resync", CommandKind::resync},
    {"tap", CommandKind::tap},
    {"half", CommandKind::halfTime},
    {"double", CommandKind::doubleTime},
};
constexpr std::string_view tempoCommand = "tempo";
constexpr std::string_view rangeCommand = "range";

}  // namespace

std::optional<Command> parsePageCommand(std::string_view message, const std::string& from) {
  // nlohmann's reader takes a NUL for the end of the text: what follows one would go unread.
  if (message.find('\0') != std::string_view::npos) return std::nullopt;
  const nlohmann::json j = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  const auto name = j.find("command");
  if (name == j.end() || !name->is_string()) return std::nullopt;
  const std::string& text = name->get_ref<const std::string&>();

  Command c;
  c.source = CommandSource::web;
  c.from = from;
  if (text == tempoCommand) {
    const auto bpm = j.find("bpm");
    if (bpm == j.end() || !bpm->is_number()) return std::nullopt;
    c.kind = CommandKind::setTempo;
    c.bpm = bpm->get<double>();
    if (!std::isfinite(c.bpm)) return std::nullopt;
    return c;
  }
  if (text == rangeCommand) {
    const auto automatic = j.find("auto");
    if (automatic == j.end() || !automatic->is_boolean()) return std::nullopt;
    c.kind = CommandKind::setRange;
    c.rangeAuto = automatic->get<bool>();
    return c;
  }
  for (const NamedCommand& button : buttonCommands) {
    if (text != button.name) continue;
    c.kind = button.kind;
    return c;
  }
  return std::nullopt;
}

}  // namespace ostinel
