#pragma once
// Arena's composition read as it is parsed, keeping only what Ostinel reads of it: an answer of any
// shape within the size cap costs little memory.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ostinel {

/// Deepest nesting of objects and arrays read in Arena's answers, levels; a deeper answer is none.
inline constexpr std::size_t maxAnswerDepthLevels = 128;
/// Longest string, number or literal read in Arena's answers, bytes; a longer one makes the answer none.
inline constexpr std::size_t maxAnswerTokenBytes = std::size_t{1} << 20;

/// The JSON object `text` reduced while parsing to the top-level object with "tempocontroller"
/// (when an object) and, of its members, `member` (when an object) with its "value" and "id" (when
/// numbers); of duplicate keys the last counts, as in a whole parse. None when `text` is not one
/// JSON object, nests deeper than maxAnswerDepthLevels or holds a token over maxAnswerTokenBytes.
/// Pure; any thread.
std::optional<nlohmann::json> readComposition(std::string_view text, std::string_view member);

}  // namespace ostinel
