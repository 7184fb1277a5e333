/*
 * Reads sender entries into 16-byte addresses with a prefix length and tests a sender against
 * them. IPv4 is stored in mapped form, so one bitwise prefix comparison serves both families.
 * Entries that don't parse are handed back as given, and an empty network list admits everyone.
 */
#include "common/ip_network.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace ostinel {

namespace {

constexpr int ipv4MappedPrefixBits = 96;
constexpr int ipv4Bits = 32;
constexpr int ipv6Bits = 128;
// The longest address text inet_pton reads, with room for its terminator.
constexpr std::size_t addressTextMax = INET6_ADDRSTRLEN;

// `text` as an address, and whether it was IPv4.
std::optional<std::pair<IpAddress, bool>> parseAddress(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  // inet_pton needs a terminated string, which a string_view needn't be; the size limit leaves
  // room for the zero.
  if (text.empty() || text.size() >= addressTextMax) return std::nullopt;
  char buf[addressTextMax] = {};
  std::memcpy(buf, text.data(), text.size());
  IpAddress out;
  in_addr v4{};
  if (inet_pton(AF_INET, buf, &v4) == 1) {
    // The first ten bytes are already zero, so these two complete the ::ffff: prefix.
    out.bytes[10] = 0xff;
    out.bytes[11] = 0xff;
    std::memcpy(out.bytes.data() + 12, &v4, sizeof v4);
    return std::pair{out, true};
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, buf, &v6) == 1) {
    std::memcpy(out.bytes.data(), &v6, sizeof v6);
    return std::pair{out, false};
  }
  return std::nullopt;
}

// Compares whole bytes first, then the leading bits of the next one; `bits` must be 0 to 128.
bool prefixMatches(const IpAddress& a, const IpAddress& b, int bits) {
  std::size_t i = 0;
  for (; bits >= 8; bits -= 8, ++i)
    if (a.bytes[i] != b.bytes[i]) return false;
  // Needed for more than speed: after 128 matching bits `i` is 16, past the last byte.
  if (bits == 0) return true;
  // With 4 bits left the mask is 0xf0.
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - bits));
  return (a.bytes[i] & mask) == (b.bytes[i] & mask);
}

}  // namespace

std::optional<IpAddress> parseIpAddress(std::string_view text) {
  const auto parsed = parseAddress(text);
  if (!parsed) return std::nullopt;
  return parsed->first;
}

std::optional<IpNetwork> parseIpNetwork(std::string_view text) {
  const std::size_t slash = text.find('/');
  // Without a slash, substr takes the whole text.
  const auto parsed = parseAddress(text.substr(0, slash));
  if (!parsed) return std::nullopt;
  const auto& [address, ipv4] = *parsed;
  // All 128 bits must match unless a prefix follows, which makes a bare address a single host in
  // either family.
  IpNetwork out{address, ipv6Bits};
  if (slash == std::string_view::npos) return out;
  const std::string_view digits = text.substr(slash + 1);
  int bits = -1;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
  if (digits.empty() || res.ec != std::errc{} || res.ptr != digits.data() + digits.size()) return std::nullopt;
  if (bits < 0 || bits > (ipv4 ? ipv4Bits : ipv6Bits)) return std::nullopt;
  out.prefixBits = ipv4 ? ipv4MappedPrefixBits + bits : bits;
  return out;
}

IpNetworks parseIpNetworks(const std::vector<std::string>& texts) {
  IpNetworks out;
  for (const std::string& text : texts) {
    if (const auto n = parseIpNetwork(text))
      out.valid.push_back(*n);
    else
      out.invalid.push_back(text);
  }
  return out;
}

bool senderAllowed(const std::vector<IpNetwork>& networks, const IpAddress& address) {
  if (networks.empty()) return true;
  for (const IpNetwork& n : networks)
    if (prefixMatches(n.address, address, n.prefixBits)) return true;
  return false;
}

}  // namespace ostinel
