#pragma once
// A start request from the stored settings: the window and the headless mode start the same way.

#include <optional>
#include <utility>

#include "engine/engine_control.h"
#include "engine/input/input_device.h"
#include "settings/settings.h"

namespace ostinel {

/// What a start asks for with `settings` (the command line's options laid over them in headless
/// mode) on `device` (none = the default input), the input already found by its name. Pure.
inline StartRequest startRequest(const StoredSettings& settings, std::optional<InputDevice> device) {
  return StartRequest{.device = std::move(device),
                      .host = settings.host,
                      .glideBpmPerSec = settings.glide,
                      .confirmSec = settings.confirm,
                      .loBpm = settings.rangeBpm,
                      .autoRange = settings.rangeAuto,
                      .barAuto = settings.barAuto,
                      .jumpBpm = settings.jumpBpm,
                      .link = settings.link,
                      .oscTargets = settings.osc,
                      .linkOffsetMs = settings.linkOffsetMs,
                      .oscOffsetMs = settings.oscOffsetMs,
                      .autoResync = settings.autoResync,
                      .midi = settings.midi,
                      .midiPorts = settings.midiPorts,
                      .midiOffsetMs = settings.midiOffsetMs};
}

}  // namespace ostinel
