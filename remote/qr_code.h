#pragma once
// The remote page's address as a QR code, for a phone to scan: its modules, and the terminal's
// drawing of them in UTF-8 half blocks.
//
// Threads: pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostinel {

/// A QR code's modules, row by row from the top; true is dark.
struct QrCode {
  int size = 0;            ///< modules per side
  std::vector<bool> dark;  ///< size × size, row-major
  /// Whether the module at column `x`, row `y` is dark; outside the code (its quiet zone) is light.
  bool isDark(int x, int y) const { return x >= 0 && y >= 0 && x < size && y < size && dark[y * size + x]; }
  bool operator==(const QrCode&) const = default;
};

/// Light modules drawn around the code in the terminal, on each side (`qrencode -t UTF8`'s margin).
inline constexpr int qrTextMarginModules = 2;

/// `text` as a QR code in byte mode with medium error correction (15 % of it may be lost); none
/// when libqrencode can't encode it (too long for a QR code, out of memory).
std::optional<QrCode> encodeQr(std::string_view text);

/// The code in UTF-8 half blocks as `qrencode -t UTF8` draws them: two rows of modules per line,
/// light modules in the terminal's text colour (blocks) and dark ones in its background (blanks),
/// within a light margin of qrTextMarginModules; each line ends with a line feed.
std::string qrHalfBlocks(const QrCode& code);

}  // namespace ostinel
