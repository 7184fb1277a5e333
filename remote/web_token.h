#pragma once
// The remote page's access token: whoever holds it can change the show's tempo.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostinel {

/// Characters in a token (hex digits of 128 random bits).
inline constexpr std::size_t webTokenLength = 32;

/// What a token that can't be kept in the settings means for the page's users.
inline constexpr std::string_view webTokenUnkeptMeaning =
    "the remote page's token can't be kept, so each start makes a new one and the page's address changes each time";

/// A new random token from the system's random source; none when it can't be read. Any thread.
std::optional<std::string> makeWebToken();

/// Whether `given` is `token`, in time that does not depend on where they differ. Pure, any thread.
bool webTokenMatches(std::string_view given, std::string_view token);

/// Whether `text` looks like a token `makeWebToken` made (a stored one that was edited by hand is not). Pure.
bool isWebToken(std::string_view text);

/// The value of the one "token" parameter in the query of a request target ("/ws?token=…"), as sent
/// (not decoded); none when there is none or more than one. Pure, any thread.
std::optional<std::string_view> webTokenInTarget(std::string_view target);

}  // namespace ostinel
