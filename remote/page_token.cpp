/*
 * Decides whether the run needs a new token, makes it and tries to store it. Only a failure to
 * make one is returned as an error; a failed store is just told.
 */
#include "remote/page_token.h"

#include "remote/web_token.h"

namespace ostinel {

std::optional<std::string> settleWebToken(std::string& token, bool pageOn, bool rotate, const WebTokenStore& store,
                                          std::ostream& err) {
  // A usable token is kept unless rotation is asked for; with the page off, even an unusable one
  // stays.
  if (!rotate && !(pageOn && !isWebToken(token))) return std::nullopt;
  const std::optional<std::string> made = makeWebToken();
  if (!made) return "Remote page: can't make a token: the system's random source can't be read";
  // Read before the overwrite: only a replaced token leaves old addresses behind to warn about.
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
  return std::nullopt;
}

}  // namespace ostinel
