// The README's table of the settings file's keys, from the table of options.
// Usage: ostinel_settings_keys                 print the table
//        ostinel_settings_keys --check README  exit 1 when README's copy is not the table
//        ostinel_settings_keys --write README  put the table into README between its markers

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "settings/options.h"

namespace {

constexpr std::string_view beginMarker = "<!-- settings keys: made by ostinel_settings_keys -->\n";
constexpr std::string_view endMarker = "<!-- end of settings keys -->\n";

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

std::string table() {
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

}  // namespace

int main(int argc, char** argv) {
  const std::string made = table();
  if (argc == 1) {
    std::cout << made;
    return 0;
  }
  const std::string mode = argv[1];
  if (argc != 3 || (mode != "--check" && mode != "--write")) {
    std::cerr << "usage: ostinel_settings_keys [--check|--write README.md]\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  std::string text = read.str();
  const std::size_t begin = text.find(beginMarker);
  const std::size_t end = text.find(endMarker);
  if (!in || begin == std::string::npos || end == std::string::npos || end < begin) {
    std::cerr << "ostinel_settings_keys: " << argv[2] << " has no settings keys between the markers\n";
    return 1;
  }
  const std::size_t from = begin + beginMarker.size();
  if (mode == "--check") {
    if (text.compare(from, end - from, made) == 0) return 0;
    std::cerr << "ostinel_settings_keys: the settings keys in " << argv[2]
              << " are not the table of options; run ostinel_settings_keys --write " << argv[2] << "\n";
    return 1;
  }
  text.replace(from, end - from, made);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "ostinel_settings_keys: can't write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
