/*
 * Settles the remote page's token in the config before the run starts, making one only where
 * needed.
 */
#include "app/listen_web_token.h"

#include <optional>

#include "remote/web_token.h"

namespace ostinel {

bool settleWebToken(ListenConfig& config, const WebTokenStore& store, std::ostream& err) {
  std::string& token = config.settings.webToken;
  // An explicit request makes a token even with the page off; an unusable stored one is replaced
  // only when the page is on.
  const bool rotate = config.webNewToken || (!config.settings.web.empty() && !isWebToken(token));
  if (!rotate) return true;
  const std::optional<std::string> made = makeWebToken();
  if (!made) {
    err << "ostinel: Remote page: can't make a token: the system's random source can't be read\n";
    return false;
  }
  // Read before the overwrite below; a first token makes no old addresses invalid.
  const bool replaced = !token.empty();
  token = *made;
  if (store) {
    if (const std::optional<std::string> why = store(token))
      err << "ostinel: " << *why << ": " << webTokenUnkeptMeaning << "\n";
    else if (replaced)
      err << "Remote page: new token made; addresses with the old one get 403 from this run on\n";
  } else {
    err << "Remote page: a token for this run only (there are no settings to keep it in)\n";
  }
  err << std::flush;
  return true;
}

}  // namespace ostinel
