#pragma once
// The remote page's token, settled before the page opens: the stored one while it is usable, else
// a new one, kept in the settings where there are any.
//
// Threads: main thread only.

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace ostinel {

/// Keeps a new token in the settings, giving why it can't when it can't; none where there are no
/// settings to keep it in.
using WebTokenStore = std::function<std::optional<std::string>(const std::string& token)>;

/// Gives `token` a usable value when the page is on (`pageOn`) or a new one is asked for
/// (`rotate`): the stored one, else (or when rotated) a new one, kept through `store` and told on
/// `err`. Why not when no random token can be had; a token the store can't keep is used for this
/// run, and what that means told on `err`.
std::optional<std::string> settleWebToken(std::string& token, bool pageOn, bool rotate, const WebTokenStore& store,
                                          std::ostream& err);

}  // namespace ostinel
