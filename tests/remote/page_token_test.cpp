// The remote page's token as a show settles it before the page opens.

#include "remote/page_token.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "remote/web_token.h"

namespace ostinel {
namespace {

// The token: kept while it is usable, made when there is none or it was spoiled, and made anew on
// request; each new one goes to the store, a replaced one is told, and one the store can't keep is
// used all the same, with what it means for the page's address.
TEST(WebToken, IsKeptMadeOrReplacedAsTheSettingsAndCommandLineSay) {
  const std::string good = "0123456789abcdef0123456789abcdef";
  const std::string unkept = "can't write /home/u/.config/ostinel/ostinel.conf: Read-only file system";
  struct Case {
    const char* name;
    std::string web, stored;
    bool rotate;
    bool wantNew;
    bool wantTold;
    bool storeFails = false;
  } cases[] = {
      {"off, untouched", "", "", false, false, false},
      {"on, kept", "8000", good, false, false, false},
      {"on, none yet", "8000", "", false, true, false},
      {"on, edited by hand", "8000", "secret", false, true, true},
      {"rotated", "8000", good, true, true, true},
      {"rotated while off", "", good, true, true, true},
      {"on, none yet, can't be kept", "8000", "", false, true, false, true},
      {"rotated, can't be kept", "8000", good, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string token = c.stored;
    std::vector<std::string> stored;
    std::ostringstream err;
    ASSERT_FALSE(settleWebToken(
        token, !c.web.empty(), c.rotate,
        [&](const std::string& t) -> std::optional<std::string> {
          stored.push_back(t);
          if (c.storeFails) return unkept;
          return std::nullopt;
        },
        err));
    if (!c.wantNew) {
      EXPECT_EQ(token, c.stored);
      EXPECT_TRUE(stored.empty());
      continue;
    }
    EXPECT_TRUE(isWebToken(token)) << token;
    EXPECT_NE(token, c.stored);
    EXPECT_EQ(stored, std::vector<std::string>{token});
    EXPECT_EQ(err.str().find("new token made") != std::string::npos, c.wantTold) << err.str();
    if (c.storeFails) {
      EXPECT_EQ(err.str(), "ostinel: " + unkept + ": " + std::string(webTokenUnkeptMeaning) + "\n");
    }
  }
}

}  // namespace
}  // namespace ostinel
