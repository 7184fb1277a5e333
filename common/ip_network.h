#pragma once
// Hosts and networks of the OSC-in sender list ("192.168.1.0/24", "10.0.0.5", "::1", "fd00::/8"),
// and whether a sender's address is in them. Addresses only: a list is read without the resolver,
// so a name that resolves differently later can't let anyone else in.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostinel {

/// An IP address as 16 bytes; an IPv4 address is kept IPv4-mapped (::ffff:a.b.c.d), so that a
/// sender reaching a dual-stack socket matches the same entries as one reaching an IPv4 socket.
struct IpAddress {
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const IpAddress&) const = default;
};

/// An address and how many of its leading bits must match; plain value.
struct IpNetwork {
  IpAddress address;
  int prefixBits = 128;  ///< of the 16-byte form: an IPv4 "/24" is 96 + 24
  bool operator==(const IpNetwork&) const = default;
};

/// `text` as an address: dotted IPv4 or IPv6 (brackets allowed). Pure, any thread.
std::optional<IpAddress> parseIpAddress(std::string_view text);

/// `text` as a host ("10.0.0.5", "::1") or a network ("192.168.1.0/24", "fd00::/8"); none when it
/// is neither (names included). Host bits set below the prefix are ignored. Pure, any thread.
std::optional<IpNetwork> parseIpNetwork(std::string_view text);

/// A sender list sorted into the entries that can be used and those that cannot.
struct IpNetworks {
  std::vector<IpNetwork> valid;
  std::vector<std::string> invalid;  ///< as given
};

/// Sorts `texts` (one host or network each). Pure, any thread.
IpNetworks parseIpNetworks(const std::vector<std::string>& texts);

/// True when `address` is in one of `networks`, or `networks` is empty (everyone may send). Pure.
bool senderAllowed(const std::vector<IpNetwork>& networks, const IpAddress& address);

}  // namespace ostinel
