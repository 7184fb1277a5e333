#pragma once
// The remote page's token for the headless run, settled before the start.

#include <functional>
#include <ostream>
#include <string>

#include "app/listen_config.h"

namespace ostinel {

/// Keeps a new token in the settings; none where there are no settings to keep it in.
using WebTokenStore = std::function<void(const std::string& token)>;

/// Gives `config` a usable token when the page is on or a new one is asked for: the stored one,
/// else (or with --web-new-token) a new one, kept through `store` and told on `err`. False (with
/// the reason on `err`) when no random token can be had. Main thread.
bool settleWebToken(ListenConfig& config, const WebTokenStore& store, std::ostream& err);

}  // namespace ostinel
