/*
 * Looks a command's row up by OSC address or page name, scanning the constexpr table; a miss gives
 * nullptr.
 */
#include "common/command_table.h"

#include <algorithm>

namespace ostinel {

const CommandRow* commandAtOscAddress(std::string_view path) {
  const auto found = std::ranges::find(commandTable, path, &CommandRow::oscAddress);
  return found != commandTable.end() ? &*found : nullptr;
}

const CommandRow* commandOnPage(std::string_view name) {
  // Start and stop have an empty page name, so an empty `name` would otherwise find the start row.
  if (name.empty()) return nullptr;
  const auto found = std::ranges::find(commandTable, name, &CommandRow::pageName);
  return found != commandTable.end() ? &*found : nullptr;
}

}  // namespace ostinel
