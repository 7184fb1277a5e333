/*
 * Builds the JSON the double serves and pushes, and turns parameter names and trigger paths into
 * ids. The parameters table feeds both directions, so an id in the served document is one the path
 * lookup accepts. The functions keep no state: the caller passes in the tempo, which is written
 * out unclamped so that out-of-range values can be served.
 */
#include "tools/arena_double/composition.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "common/tempo_rules.h"

namespace ostinel::arena_double {

using nlohmann::json;

namespace {

constexpr std::string_view parameterPrefix = "/parameter/by-id/";
// Ids are at most 18 digits, so that any of them fits a 64-bit integer.
constexpr std::size_t maxIdDigits = 18;

bool knownId(std::int64_t id) {
  return std::any_of(std::begin(parameters), std::end(parameters), [id](const Parameter& p) { return p.id == id; });
}

}  // namespace

std::optional<std::int64_t> parameterIdOf(std::string_view name) {
  for (const Parameter& p : parameters)
    if (name == p.name) return p.id;
  return std::nullopt;
}

std::optional<std::int64_t> parameterIdOfPath(std::string_view path) {
  // Taking the smaller size keeps the unsigned subtraction from wrapping on paths shorter than the
  // prefix. "/parameter/by-id/1824357891304" has 30 characters, 17 of them prefix, which leaves 13
  // digits.
  const std::size_t digits = path.size() - std::min(path.size(), parameterPrefix.size());
  if (digits == 0 || digits > maxIdDigits || !path.starts_with(parameterPrefix)) return std::nullopt;
  std::int64_t id = 0;
  for (const char c : path.substr(parameterPrefix.size())) {
    // Signs, spaces and trailing segments are rejected here; leading zeros pass and don't change
    // the id.
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  if (!knownId(id)) return std::nullopt;
  return id;
}

double clampTempo(double bpm) { return std::clamp(bpm, minTempoBpm, maxTempoBpm); }

std::string compositionJson(double tempoBpm) {
  json view = {{"control_type", "spinner"}, {"display_units", "bpm"}, {"step", 0.01}, {"multiplier", 1}};
  json tc = json::object();
  // Relies on the tempo being the first entry of parameters, as tempoUpdateJson() does too.
  tc["tempo"] = {{"id", parameters[0].id}, {"valuetype", "ParamRange"}, {"min", minTempoBpm}, {"max", maxTempoBpm},
                 {"in", minTempoBpm},      {"out", maxTempoBpm},        {"value", tempoBpm},  {"view", view}};
  // Starts at 1 because the remaining entries are events, which have no value or range.
  for (std::size_t i = 1; i < std::size(parameters); ++i)
    tc[parameters[i].name] = {
        {"id", parameters[i].id}, {"valuetype", "ParamEvent"}, {"view", {{"control_type", "event"}}}};
  json layer = {{"id", 1824357890001}, {"name", {{"value", "Layer #"}}}, {"clips", json::array()}};
  const json doc = {
      {"name", {{"id", 1824357890000}, {"valuetype", "ParamString"}, {"value", "Double composition"}}},
      {"layers", json::array({layer})},
      {"columns", json::array({{{"id", 1824357890100}, {"name", {{"value", "Column #"}}}}})},
      {"decks", json::array({{{"id", 1824357890200}, {"name", {{"value", "Deck 1"}}}, {"selected", true}}})},
      {"tempocontroller", tc}};
  return doc.dump();
}

std::string tempoUpdateJson(double tempoBpm) {
  return json{{"path", "/composition/tempocontroller/tempo"},
              {"id", parameters[0].id},
              {"valuetype", "ParamRange"},
              {"value", tempoBpm}}
      .dump();
}

// Its id is not in the parameters table, so a client that matches on path or id can tell it from a
// tempo update.
std::string opacityUpdateJson() {
  return json{{"path", "/composition/layers/1/video/opacity"},
              {"id", 1824357890002},
              {"valuetype", "ParamRange"},
              {"value", 1.0}}
      .dump();
}

}  // namespace ostinel::arena_double
