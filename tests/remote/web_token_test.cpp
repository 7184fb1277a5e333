/*
 * Pins down the three steps a web token goes through: being made, being found in a request target,
 * and being compared with the expected one. Each test calls the functions directly, so none needs
 * a server or shares state.
 */
#include "remote/web_token.h"

#include <gtest/gtest.h>

#include <set>

namespace ostinel {
namespace {

TEST(WebToken, MadeTokensAreFreshAndRecognised) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::optional<std::string> token = makeWebToken();
    // Stops the test here on an empty optional, which the lines below dereference.
    ASSERT_TRUE(token);
    EXPECT_TRUE(isWebToken(*token)) << *token;
    seen.insert(*token);
  }
  // The set drops duplicates, so one repeated token would leave 19.
  EXPECT_EQ(seen.size(), 20u);
  // In turn: empty, 31 characters, 33, capitals, and a last character past f.
  for (const char* edited : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                             "0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcdeg"})
    EXPECT_FALSE(isWebToken(edited)) << edited;
}

TEST(WebToken, MatchesOnlyTheWholeToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(webTokenMatches(token, token));
  std::string firstDiffers = token, lastDiffers = token;
  firstDiffers.front() = '1';
  lastDiffers.back() = 'e';
  // The 32 zero bytes have the right length, so only their content can refuse them.
  for (const std::string& given :
       {std::string(), token.substr(0, 31), token + "0", firstDiffers, lastDiffers, std::string(32, '\0')})
    EXPECT_FALSE(webTokenMatches(given, token)) << given;
  EXPECT_FALSE(webTokenMatches("", ""));  // an empty token lets nobody in
}

TEST(WebToken, FindsTheOneTokenInATarget) {
  struct Case {
    std::string_view target;
    std::optional<std::string_view> token;
  };
  // An empty value is still a found token, unlike nullopt; a repeated name gives nullopt even when
  // both values agree.
  const Case cases[] = {
      {"/?token=abc", "abc"},
      {"/ws?a=1&token=abc&b=2", "abc"},
      {"/?token=", ""},
      {"/?token", ""},
      {"/?token=a=b", "a=b"},
      {"/?token=abc&token=abc", std::nullopt},
      {"/?token=abc&token=", std::nullopt},
      {"/", std::nullopt},
      {"/token=abc", std::nullopt},
      {"/?xtoken=abc&tokens=abc&Token=abc", std::nullopt},
      {"/?&&token=abc&", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(webTokenInTarget(c.target), c.token) << c.target;
}

}  // namespace
}  // namespace ostinel
