// libFuzzer target (clang only): the token found in a request target is always the value of the one
// "token" parameter of its query, as a simple split of the query says. Run: web_target_fuzz -max_len=8192
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/web_token.h"

namespace {

// The same answer by the plainest means: split the query on '&', keep the values named "token".
std::optional<std::string> byWholeSplit(const std::string& target) {
  const std::size_t question = target.find('?');
  if (question == std::string::npos) return std::nullopt;
  std::vector<std::string> values;
  std::string pair;
  const std::string query = target.substr(question + 1) + "&";
  for (const char c : query) {
    if (c != '&') {
      pair += c;
      continue;
    }
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == "token") values.push_back(eq == std::string::npos ? "" : pair.substr(eq + 1));
    pair.clear();
  }
  if (values.size() != 1) return std::nullopt;
  return values.front();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string target(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string_view> found = ostinel::webTokenInTarget(target);
  const std::optional<std::string> expected = byWholeSplit(target);
  if (found.has_value() != expected.has_value() || (found && std::string(*found) != *expected)) std::abort();
  if (found && ostinel::webTokenMatches(*found, "0123456789abcdef0123456789abcdef") !=
                   (*found == "0123456789abcdef0123456789abcdef"))
    std::abort();
  return 0;
}
