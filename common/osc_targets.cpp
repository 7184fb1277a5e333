/*
 * Turns a typed line into target texts and back, and sorts such texts by whether parseAuthority
 * accepts them with a port, which is optional there but required here.
 */
#include "common/osc_targets.h"

#include <algorithm>

#include "common/authority.h"

namespace ostinel {

OscTargets parseOscTargets(const std::vector<std::string>& texts) {
  OscTargets out;
  for (const std::string& text : texts) {
    const std::optional<Authority> a = parseAuthority(text);
    if (a && a->port) {
      out.valid.push_back({text, a->host, std::to_string(*a->port)});
    } else {
      out.invalid.push_back(text);
    }
  }
  return out;
}

std::vector<std::string> splitOscTargets(std::string_view line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < line.size()) {
    // In "a:1, b:2" the comma ends the first piece at 3; the blank at 4 then gives an empty piece,
    // which is dropped.
    const std::size_t end = std::min(line.find_first_of(", \t\r\n", start), line.size());
    if (end > start) out.emplace_back(line.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string joinOscTargets(const std::vector<std::string>& targets) {
  std::string out;
  for (const std::string& t : targets) {
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

}  // namespace ostinel
