/*
 * Splits a listening address at its last colon, checks the port before the host, and gives nothing
 * as soon as one check fails.
 */
#include "common/osc_in_address.h"

#include <charconv>

#include "common/ip_network.h"

namespace ostinel {

namespace {

std::optional<std::uint16_t> parsePort(std::string_view digits) {
  unsigned v = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Stopping short of the end means trailing text, so "80a" is refused; a number too big for
  // unsigned sets res.ec.
  if (digits.empty() || digits.front() == '+' || res.ec != std::errc{} || res.ptr != digits.data() + digits.size())
    return std::nullopt;
  if (v < 1 || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

}  // namespace

std::optional<OscInAddress> parseOscInAddress(std::string_view text) {
  // The last colon, so "[::1]:9000" splits after the bracket.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    const auto port = parsePort(text);
    if (!port) return std::nullopt;
    return OscInAddress{"", *port};
  }
  std::string_view host = text.substr(0, colon);
  const auto port = parsePort(text.substr(colon + 1));
  if (!port) return std::nullopt;
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  // An unbracketed IPv6 address would leave its last group to the port.
  if (!bracketed && host.find(':') != std::string_view::npos) return std::nullopt;
  if (bracketed) host = host.substr(1, host.size() - 2);
  if (bracketed == (host.find(':') == std::string_view::npos)) return std::nullopt;
  if (!parseIpAddress(host)) return std::nullopt;
  return OscInAddress{std::string(host), *port};
}

}  // namespace ostinel
