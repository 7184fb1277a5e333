/*
 * Turns one WebSocket message into a Command by a chain of checks: text, JSON object, command
 * name, table row, then the arguments that row takes. The first check that fails ends it with no
 * command, so a half-filled one is never returned.
 */
#include "remote/page_command.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "common/command_table.h"

namespace ostinel {

std::optional<Command> parsePageCommand(std::string_view message, const std::string& from) {
  // nlohmann's reader takes a NUL for the end of the text: what follows one would go unread.
  if (message.find('\0') != std::string_view::npos) return std::nullopt;
  // With exceptions off, broken JSON comes back as a discarded value, which is no object either,
  // so the next check refuses both.
  const nlohmann::json j = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  const auto name = j.find("command");
  if (name == j.end() || !name->is_string()) return std::nullopt;
  const CommandRow* row = commandOnPage(name->get_ref<const std::string&>());
  if (!row) return std::nullopt;

  Command c;
  c.kind = row->kind;
  c.source = CommandSource::web;
  c.from = from;
  switch (row->arguments) {
    case CommandArguments::button: return c;
    case CommandArguments::tempo: {
      const auto bpm = j.find("bpm");
      if (bpm == j.end() || !bpm->is_number()) return std::nullopt;
      // Integers pass is_number too: 128 becomes 128.0, while the string "128" is refused.
      c.bpm = bpm->get<double>();
      if (!std::isfinite(c.bpm)) return std::nullopt;
      return c;
    }
    case CommandArguments::range: {
      const auto automatic = j.find("auto");
      if (automatic == j.end() || !automatic->is_boolean()) return std::nullopt;
      c.rangeAuto = automatic->get<bool>();
      return c;
    }
    case CommandArguments::bar: {
      const auto automatic = j.find("auto");
      if (automatic == j.end() || !automatic->is_boolean()) return std::nullopt;
      c.barAuto = automatic->get<bool>();
      return c;
    }
  }
  // Every case returns, so only an arguments value without a case gets here.
  return std::nullopt;
}

}  // namespace ostinel
