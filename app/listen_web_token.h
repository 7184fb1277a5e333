#pragma once
// The remote page's token for the headless run, settled before the start.

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "app/listen_config.h"

namespace ostinel {

/// Keeps a new token in the settings, giving why it can't when it can't; none where there are no
/// settings to keep it in.
using WebTokenStore = std::function<std::optional<std::string>(const std::string& token)>;

/// Gives `config` a usable token when the page is on or a new one is asked for: the stored one,
/// else (or with --web-new-token) a new one, kept through `store` and told on `err`. False (with
/// the reason on `err`) when no random token can be had; a token the store can't keep is used for
/// this run, and what that means told on `err`. Main thread.
bool settleWebToken(ListenConfig& config, const WebTokenStore& store, std::ostream& err);

}  // namespace ostinel
