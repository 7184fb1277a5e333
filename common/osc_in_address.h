#pragma once
// Where OSC in or the remote page listens, as the user gives it: "PORT" (every address), "ADDR:PORT" or
// "[V6]:PORT".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostinel {

/// A valid listening address; plain value.
struct OscInAddress {
  std::string host;  ///< a numeric IPv4 or IPv6 address (no brackets); "" = every address
  std::uint16_t port = 0;
  bool operator==(const OscInAddress&) const = default;
};

/// What a listening address must be, as the error texts say it.
inline constexpr const char* listenAddressForm = "PORT or ADDR:PORT with a numeric address";

/// `text` as "PORT", "ADDR:PORT" or "[V6ADDR]:PORT" with a port 1-65535 and a numeric address
/// (a listening socket binds to an address, not a name); none otherwise. Pure, any thread.
std::optional<OscInAddress> parseOscInAddress(std::string_view text);

}  // namespace ostinel
