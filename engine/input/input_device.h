#pragma once
// Audio input devices as the sound server lists them.

#include <cstdint>
#include <functional>
#include <optional>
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

/// An input with what the server tells about it besides its name.
struct InputInfo {
  InputDevice device;
  double rateHz = 0;           ///< the source's own sample rate, Hz
  std::uint32_t channels = 0;  ///< the source's own channel count
  bool isDefault = false;      ///< the server's default input
  bool isMonitor = false;      ///< the monitor of an output: it hears what plays there
};

/// The inputs of `inputDevices()` with their details, in the same order; none when no server answers.
std::optional<std::vector<InputInfo>> inputDetails();

}  // namespace ostinel

template <>
struct std::hash<ostinel::InputDevice> {
  std::size_t operator()(const ostinel::InputDevice& d) const noexcept {
    std::size_t h = std::hash<std::uint32_t>{}(d.id);
    return h ^ (std::hash<std::string>{}(d.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};
