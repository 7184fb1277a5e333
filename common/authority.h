#pragma once
// Host texts as the user types them: a host name, IPv4 address or bracketed IPv6 address, and an
// optional port. Shared by Arena's client and the OSC targets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostinel {

/// The parts of a valid host text; plain value.
struct Authority {
  std::string host;                   ///< name or address; IPv6 without brackets
  std::optional<std::uint16_t> port;  ///< none when the text has no port
  bool ipv6 = false;                  ///< the text gave a bracketed IPv6 address
};

/// The parts of `text` when it is a host name, IPv4 address or bracketed IPv6 address with an
/// optional port 1-65535 (no control characters anywhere); none otherwise. Resolves nothing. Pure, any thread.
std::optional<Authority> parseAuthority(std::string_view text);

/// True when `parseAuthority(host)` gives parts. Pure, any thread.
bool isValidAuthority(std::string_view host);

}  // namespace ostinel
