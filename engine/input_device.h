#pragma once
// Audio input devices as the sound server lists them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ostinel {

/// An audio input: the server's 32-bit source index and its display name.
struct InputDevice {
  std::uint32_t id = 0;
  std::string name;
  bool operator==(const InputDevice&) const = default;
};

/// Every source with at least one channel, in the server's order; empty when no server answers (~2 s max).
std::vector<InputDevice> inputDevices();

}  // namespace ostinel

template <>
struct std::hash<ostinel::InputDevice> {
  std::size_t operator()(const ostinel::InputDevice& d) const noexcept {
    std::size_t h = std::hash<std::uint32_t>{}(d.id);
    return h ^ (std::hash<std::string>{}(d.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};
