/*
 * Copies text byte by byte, replacing control bytes with visible escapes.
 */
#include "common/printable_text.h"

namespace ostinel {

std::string printableText(std::string_view text) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // As a signed char, UTF-8 bytes would be negative and fail the 0x20 test.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      // 0x1b gives 1, then b.
      out += hexDigits[u >> 4];
      out += hexDigits[u & 0xf];
    }
  }
  return out;
}

}  // namespace ostinel
