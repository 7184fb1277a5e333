#pragma once
// A start request from the stored settings: the window and the headless mode start the same way.
//
// Threads: pure, any thread.

#include <optional>
#include <utility>

#include "engine/engine_control.h"
#include "engine/input/input_device.h"
#include "settings/options.h"

namespace ostinel {

/// What a start asks for with `settings` (the command line's options laid over them in headless
/// mode) on `device` (none = the default input), the input already found by its name. Pure.
inline StartRequest startRequest(const StoredSettings& settings, std::optional<InputDevice> device) {
  StartRequest request = settings;
  request.device = std::move(device);
  request.barAuto = settings.bar != option::barManualText;
  return request;
}

}  // namespace ostinel
