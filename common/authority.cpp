/*
 * Splits a host text into host and optional port by syntax alone. parseAuthority takes a bracketed
 * IPv6 path or a name and IPv4 path, and both leave a remainder that must be empty or a colon and
 * a port. One bad part refuses the whole text.
 */
#include "common/authority.h"

#include <arpa/inet.h>

#include <algorithm>

namespace ostinel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<std::uint16_t> parsePort(std::string_view text) {
  // At most five digits, so the sum stays below 100000 and can't overflow; 70000 gets past here
  // and fails the range check. Leading zeros pass: 00080 is 80.
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
  unsigned value = 0;
  for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool isIpv4(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool isHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  // A name of digits and dots only would be read as an address: it must be a valid one.
  if (std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || c == '.'; }))
    return isIpv4(std::string(text));
  std::size_t start = 0;
  while (start <= text.size()) {
    // The last label has no dot after it, so the text's end stands in. For "a." one more pass
    // starts at the end, finds an empty label and refuses the name.
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view label = text.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return isAlnum(c) || c == '-'; })) return false;
    start = dot + 1;
  }
  return true;
}

}  // namespace

std::optional<Authority> parseAuthority(std::string_view text) {
  // No control character anywhere: a NUL would end the text early where it is handed on as a C string.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return std::nullopt;
  Authority a;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    a.host = std::string(text.substr(1, close - 1));
    in6_addr addr{};
    if (a.host.empty() || inet_pton(AF_INET6, a.host.c_str(), &addr) != 1) return std::nullopt;
    a.ipv6 = true;
    rest = text.substr(close + 1);
  } else {
    // IPv6 without brackets is refused on this path: "::1" gives an empty name, and "fe80::1"
    // leaves ":1" as its port.
    const std::size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    if (!isHostName(name)) return std::nullopt;
    a.host = std::string(name);
    rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
  }
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    a.port = parsePort(rest.substr(1));
    // A colon with nothing after it is refused, not taken as no port.
    if (!a.port) return std::nullopt;
  }
  return a;
}

bool isValidAuthority(std::string_view host) { return parseAuthority(host).has_value(); }

}  // namespace ostinel
