#pragma once
// What readComposition must give for a document, worked out from a whole parse: the reference
// the randomized test and the fuzzer hold the parse-time reduction to.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "arena/composition_reader.h"

namespace ostinel::test {

// Nesting levels of `v`: 0 for a scalar.
inline std::size_t depthOf(const nlohmann::json& v) {
  std::size_t deepest = 0;
  if (v.is_structured())
    for (const auto& child : v) deepest = std::max(deepest, depthOf(child));
  return v.is_structured() ? deepest + 1 : 0;
}

// The reduction of `text` for `member` from a whole parse (for texts without over-long tokens).
inline std::optional<nlohmann::json> reducedByWholeParse(std::string_view text, std::string_view member) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object() || depthOf(doc) > maxAnswerDepthLevels) return std::nullopt;
  nlohmann::json out = nlohmann::json::object();
  const auto tc = doc.find("tempocontroller");
  if (tc == doc.end() || !tc->is_object()) return out;
  out["tempocontroller"] = nlohmann::json::object();
  const auto m = tc->find(std::string(member));
  if (m == tc->end() || !m->is_object()) return out;
  nlohmann::json& kept = out["tempocontroller"][std::string(member)] = nlohmann::json::object();
  for (const char* field : {"value", "id"})
    if (const auto f = m->find(field); f != m->end() && f->is_number()) kept[field] = *f;
  return out;
}

}  // namespace ostinel::test
