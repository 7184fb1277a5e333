// The README's tables written from the program's own: the settings file's keys (the table of
// options), the OSC messages taken (the table of commands) and sent (the OSC out table).
// Usage: ostinel_readme_tables                       print the tables
//        ostinel_readme_tables --check README        exit 1 when a README's copy is not its table
//        ostinel_readme_tables --write README        put each table into README between its markers
//        ostinel_readme_tables --names-in SCRIPT     exit 1 when SCRIPT leaves out an address that
//                                                    headless OSC in takes

#include <array>
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "common/command_table.h"
#include "engine/outputs/osc_messages.h"
#include "settings/options.h"

namespace {

// A cell's text with the table's column bar escaped.
std::string cell(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '|') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Code in a cell: `text`.
std::string code(std::string_view text) {
  std::string out = "`";
  out.append(cell(text)).append("`");
  return out;
}

std::string settingsKeys() {
  std::string out = "| Key | Option | Meaning | Takes | Default |\n|---|---|---|---|---|\n";
  for (const ostinel::Option* row : ostinel::allOptions) {
    if (row->key.empty()) continue;
    const std::string fallback = row->fallbackShown();
    out.append("| ").append(code(row->key)).append(" | ");
    if (!row->flag.empty()) out.append(code(row->flag));
    out.append(" | ").append(cell(row->keyHelp.empty() ? row->helpText() : std::string(row->keyHelp)));
    out.append(" | ").append(cell(row->takesText())).append(" | ");
    out.append(fallback.empty() ? "(none)" : code(fallback)).append(" |\n");
  }
  return out;
}

std::string oscIn() {
  std::string out = "| Address | Takes | Does |\n|---|---|---|\n";
  for (const ostinel::CommandRow& row : ostinel::commandTable) {
    out.append("| ").append(code(row.oscAddress)).append(" | ");
    out.append(cell(ostinel::oscArgumentsText(row.arguments))).append(" | ").append(cell(row.does)).append(" |\n");
  }
  return out;
}

std::string oscOut() {
  std::string out = "| Address | Types | Carries | When |\n|---|---|---|---|\n";
  for (const ostinel::OscOutRow& row : ostinel::oscOutTable) {
    out.append("| ").append(code(row.address)).append(" | ").append(code(row.typeTags)).append(" | ");
    out.append(cell(row.arguments)).append(" | ").append(cell(row.when)).append(" |\n");
  }
  return out;
}

struct Table {
  std::string_view name;  // in its markers
  std::string made;
  std::string begin() const { return "<!-- " + std::string(name) + ": made by ostinel_readme_tables -->\n"; }
  std::string end() const { return "<!-- end of " + std::string(name) + " -->\n"; }
};

std::string readAll(const char* path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  ok = static_cast<bool>(in);
  return read.str();
}

// Whether `text` has `address` as a whole address, not the start of a longer one.
bool names(std::string_view text, std::string_view address) {
  for (std::size_t at = text.find(address); at != std::string_view::npos; at = text.find(address, at + 1)) {
    const std::size_t after = at + address.size();
    if (after == text.size()) return true;
    const char c = text[after];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-')) return true;
  }
  return false;
}

// Headless mode takes every command but start and stop: a script that tries OSC in names each.
int checkNames(const char* path) {
  bool ok = false;
  const std::string text = readAll(path, ok);
  if (!ok) {
    std::cerr << "ostinel_readme_tables: can't read " << path << '\n';
    return 1;
  }
  int missing = 0;
  for (const ostinel::CommandRow& row : ostinel::commandTable) {
    if (row.kind == ostinel::CommandKind::start || row.kind == ostinel::CommandKind::stop) continue;
    if (names(text, row.oscAddress)) continue;
    std::cerr << "ostinel_readme_tables: " << path << " never sends " << row.oscAddress << '\n';
    ++missing;
  }
  return missing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::array<Table, 3> tables{{
      {"settings keys", settingsKeys()},
      {"OSC in", oscIn()},
      {"OSC out", oscOut()},
  }};
  if (argc == 1) {
    for (const Table& t : tables) std::cout << t.made << '\n';
    return 0;
  }
  const std::string mode = argv[1];
  if (argc == 3 && mode == "--names-in") return checkNames(argv[2]);
  if (argc != 3 || (mode != "--check" && mode != "--write")) {
    std::cerr << "usage: ostinel_readme_tables [--check|--write README.md | --names-in SCRIPT]\n";
    return 2;
  }
  bool ok = false;
  std::string text = readAll(argv[2], ok);
  int stale = 0;
  for (const Table& t : tables) {
    const std::size_t begin = text.find(t.begin());
    const std::size_t end = text.find(t.end());
    if (!ok || begin == std::string::npos || end == std::string::npos || end < begin) {
      std::cerr << "ostinel_readme_tables: " << argv[2] << " has no " << t.name << " between the markers\n";
      return 1;
    }
    const std::size_t from = begin + t.begin().size();
    if (text.compare(from, end - from, t.made) == 0) continue;
    if (mode == "--check") {
      std::cerr << "ostinel_readme_tables: the " << t.name << " in " << argv[2]
                << " are not the program's table; run ostinel_readme_tables --write " << argv[2] << "\n";
      ++stale;
      continue;
    }
    text.replace(from, end - from, t.made);
  }
  if (mode == "--check") return stale == 0 ? 0 : 1;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "ostinel_readme_tables: can't write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
