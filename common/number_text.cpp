#include "common/number_text.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <cctype>
#include <charconv>
#include <system_error>

namespace ostinel {
namespace {

// Fixed notation of the largest double needs 309 digits plus sign, point and decimals.
using Digits = std::array<char, 400>;

// The "C" locale, made once; strtod_l needs an explicit one so that the user's locale never
// turns the decimal point into a comma.
locale_t cLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

void appendFixed(std::string& out, double value, int decimals) {
  // std::to_chars with a precision formats exactly as printf does in the C locale.
  Digits buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  if (res.ec == std::errc()) out.append(buf.data(), res.ptr);
}

std::string formatFixed(double value, int decimals, std::size_t width) {
  std::string text;
  appendFixed(text, value, decimals);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string shortestDecimal(double value) {
  Digits buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  std::string s = ec == std::errc() ? std::string(buf.data(), end) : std::string("nan");
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // n: inf and nan stay as they are
  return s;
}

std::optional<double> parseWholeDouble(std::string_view text) {
  // strtod would skip leading white space; the whole text must be the number.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  const std::string s(text);  // NUL-terminated copy
  if (s.size() != std::char_traits<char>::length(s.c_str())) return std::nullopt;
  const locale_t loc = cLocale();
  if (loc == static_cast<locale_t>(nullptr)) return std::nullopt;
  char* end = nullptr;
  const double v = strtod_l(s.c_str(), &end, loc);  // out of range gives ±inf or 0, as accepted
  if (end == s.c_str() || *end != '\0') return std::nullopt;
  return v;
}

}  // namespace ostinel
