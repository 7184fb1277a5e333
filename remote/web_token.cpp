/*
 * Makes the remote page's access token, checks texts against its form and finds it in a request
 * target. A token is random bytes written as lowercase hex, and the value found in a query is
 * returned as sent, ready to be compared with the real token. The functions share the constants of
 * the token's form but no changing state.
 */
#include "remote/web_token.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace ostinel {

namespace {

constexpr std::size_t tokenRandomBytes = webTokenLength / 2;
constexpr std::string_view hexDigits = "0123456789abcdef";
constexpr std::string_view tokenParameter = "token";

}  // namespace

std::optional<std::string> makeWebToken() {
  std::array<std::uint8_t, tokenRandomBytes> random{};
  std::size_t filled = 0;
  // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from `filled`.
  while (filled < random.size()) {
    const ssize_t n = getrandom(random.data() + filled, random.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    filled += static_cast<std::size_t>(n);
  }
  std::string token;
  token.reserve(webTokenLength);
  for (const std::uint8_t byte : random) {
    // High half first: byte 0xa7 becomes "a7".
    token += hexDigits[byte >> 4];
    token += hexDigits[byte & 0x0f];
  }
  return token;
}

bool webTokenMatches(std::string_view given, std::string_view token) {
  // Every character of `token` is looked at, whatever `given` holds; only the lengths (public: a
  // token's length is fixed) decide anything early.
  unsigned difference = given.size() == token.size() ? 0u : 1u;
  for (std::size_t i = 0; i < token.size(); ++i) {
    // Past the end of `given` a 0 stands in; the lengths differ then, so the result is already
    // false.
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= g ^ static_cast<unsigned char>(token[i]);
  }
  // Without the last test an empty `given` would match an empty token.
  return difference == 0 && !token.empty();
}

bool isWebToken(std::string_view text) {
  if (text.size() != webTokenLength) return false;
  for (const char c : text)
    if (hexDigits.find(c) == std::string_view::npos) return false;
  return true;
}

// The result points into `target`, which must outlive it.
std::optional<std::string_view> webTokenInTarget(std::string_view target) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  std::optional<std::string_view> found;
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == tokenParameter) {
      if (found) return std::nullopt;  // given twice: which one was meant is anyone's guess
      // A bare "token" counts as given, with an empty value.
      found = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return found;
}

}  // namespace ostinel
