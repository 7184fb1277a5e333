#pragma once
// What a headless run uses, settled before it starts: the settings under the command line, the
// input, and the header line that says so.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "engine/input/input_device.h"
#include "settings/options.h"

namespace ostinel {

/// What one headless run uses: the stored settings with the command line laid over them.
struct ListenConfig {
  /// Input (a name, or from the command line also an index; "" = the system default input),
  /// Arena host, glide, confirm and the OSC targets.
  StoredSettings settings;
  bool deviceFromCommandLine = false;  ///< an unknown device is then an error, not the default input
  bool webNewToken = false;            ///< the remote page gets a new token before the start
  bool qr = false;                     ///< the page's address as a QR code on standard error once it listens
  std::string webUrl;                  ///< the remote page's address with its token, once it listens; "" = off
};

/// `stored` with every option that `args` gives in its place.
ListenConfig withCommandLine(StoredSettings stored, const ListenArgs& args);

/// The input a run listens to, or why it can't start.
struct DeviceChoice {
  std::optional<InputDevice> device;   ///< none = the system default input
  std::optional<std::string> error;    ///< the run must not start (may span several lines)
  std::optional<std::string> warning;  ///< one line for standard error; the run goes on
};

/// Finds `config.device` among `inputs` (none when no sound server answered): the first input
/// of exactly that name, else, when it came from the command line, the input with that index.
/// A stored name that is not listed falls back to the default input, as the window does.
DeviceChoice chooseListenDevice(const ListenConfig& config, const std::optional<std::vector<InputInfo>>& inputs);

/// One line per input: "INDEX  NAME", then "  [default]" and "  [monitor]" where they apply.
std::string inputListText(const std::vector<InputInfo>& inputs);

/// `key=value` pairs separated by blanks; a value with blanks, quotes or '=' (or empty) is quoted.
std::string fieldsLine(const std::vector<std::pair<std::string, std::string>>& fields);

/// The header line: which input (`chosen` among `inputs`, or the default one), its format, and
/// where the tempo goes.
std::string headerLine(const std::optional<InputDevice>& chosen, const std::optional<std::vector<InputInfo>>& inputs,
                       const ListenConfig& config);

}  // namespace ostinel
