#pragma once
// The composition the double serves: the tempo controller's parameters as Arena numbers them, the
// documents it answers and sends, and Arena's tempo range. No networking here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostinel::arena_double {

/// One parameter of the tempo controller: its name and Arena's id (13 digits, beyond 32 bits).
struct Parameter {
  const char* name;
  std::int64_t id;
};

/// The tempo controller's parameters, the tempo first.
inline constexpr Parameter parameters[] = {
    {"tempo", 1824357891293},     {"tempo_pull", 1824357891301}, {"tempo_push", 1824357891302},
    {"tempo_tap", 1824357891303}, {"resync", 1824357891304},
};

/// The id of the parameter called `name`, if the controller has it.
std::optional<std::int64_t> parameterIdOf(std::string_view name);
/// The id a trigger's parameter path names ("/parameter/by-id/<id>"), if the controller has it.
std::optional<std::int64_t> parameterIdOfPath(std::string_view path);

/// `bpm` held to the range Arena's tempo takes.
double clampTempo(double bpm);

/// The composition at `tempoBpm` as GET /api/v1/composition answers it (JSON text).
std::string compositionJson(double tempoBpm);
/// The update Arena sends on a WebSocket when the tempo is `tempoBpm` (JSON text).
std::string tempoUpdateJson(double tempoBpm);
/// An update of a parameter that is not the tempo (a layer's opacity), as Arena sends unasked.
std::string opacityUpdateJson();

}  // namespace ostinel::arena_double
