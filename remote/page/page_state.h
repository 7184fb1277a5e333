#pragma once
// The state the remote page shows, as the JSON text its WebSocket carries.

#include <string>

#include "engine/engine_control.h"

namespace ostinel {

/// `state` as the page's JSON: tempo, state badge, note, the beat (its times relative to `nowSec`,
/// so that the page times the marks on its own clock), the range it reads the tempo in and each
/// output's health and peers.
/// `nowSec`: the engine's clock now (the grid's time base), s. Pure, any thread.
std::string pageStateJson(const PublishedState& state, double nowSec);

}  // namespace ostinel
