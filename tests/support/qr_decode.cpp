/*
 * Rebuilds QR modules from terminal text and reads codes back through zbarimg. The grid from
 * modulesFromHalfBlocks is painted by decodeQr into an image in the caller's folder, whose path
 * goes on to decodeQrFile. Empty text gives an empty grid rather than nullopt, and decodeQr turns
 * that away.
 */
#include "tests/support/qr_decode.h"

#include <cstdio>
#include <fstream>
#include <memory>

namespace ostinel::test {

namespace {

constexpr int pixelsPerModule = 4;
constexpr int quietModules = 4;  // the standard's quiet zone

}  // namespace

std::optional<QrModules> modulesFromHalfBlocks(std::string_view text) {
  QrModules rows;
  std::size_t width = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a newline the rest is the last line; a trailing newline adds no rows.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::vector<bool> upper, lower;
    while (!line.empty()) {
      bool upperLight = false, lowerLight = false;
      if (line.starts_with(" ")) {
        line.remove_prefix(1);
      } else if (line.starts_with("\u2580")) {
        upperLight = true;
        // Each block character takes three bytes in UTF-8.
        line.remove_prefix(3);
      } else if (line.starts_with("\u2584")) {
        lowerLight = true;
        line.remove_prefix(3);
      } else if (line.starts_with("\u2588")) {
        upperLight = lowerLight = true;
        line.remove_prefix(3);
      } else {
        return std::nullopt;
      }
      // Light flips to dark here: ▄ gives true above and false below.
      upper.push_back(!upperLight);
      lower.push_back(!lowerLight);
    }
    if (rows.empty()) width = upper.size();
    if (upper.size() != width) return std::nullopt;
    rows.push_back(std::move(upper));
    rows.push_back(std::move(lower));
  }
  return rows;
}

std::optional<std::string> decodeQr(const QrModules& modules, const std::string& dir) {
  if (modules.empty()) return std::nullopt;
  const int across = static_cast<int>(modules.front().size()) + 2 * quietModules;
  const int down = static_cast<int>(modules.size()) + 2 * quietModules;
  const std::string path = dir + "/qr.pgm";
  {
    std::ofstream pgm(path, std::ios::binary);
    // A grid 21 modules wide gives (21 + 8) * 4 = 116 pixels.
    pgm << "P5\n" << across * pixelsPerModule << ' ' << down * pixelsPerModule << "\n255\n";
    for (int y = 0; y < down * pixelsPerModule; ++y) {
      // Pixels 0-15 give rows -4 to -1, the quiet zone; pixel 16 starts row 0.
      const int row = y / pixelsPerModule - quietModules;
      for (int x = 0; x < across * pixelsPerModule; ++x) {
        const int column = x / pixelsPerModule - quietModules;
        // The bounds are tested before indexing, so the quiet zone comes out light.
        const bool dark = row >= 0 && row < static_cast<int>(modules.size()) && column >= 0 &&
                          column < static_cast<int>(modules[row].size()) && modules[row][column];
        pgm.put(static_cast<char>(dark ? 0 : 255));
      }
    }
    if (!pgm) return std::nullopt;
  }
  return decodeQrFile(path);
}

std::optional<std::string> decodeQrFile(const std::string& path) {
  const std::string command = "zbarimg --raw -q '" + path + "'";
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  if (!pipe) return std::nullopt;
  std::string read;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) read.append(buffer, n);
  // No output counts as no code; the exit status is not looked at.
  if (read.empty()) return std::nullopt;
  // Drops only the final newline, so earlier ones in the output stay.
  if (read.back() == '\n') read.pop_back();
  return read;
}

}  // namespace ostinel::test
