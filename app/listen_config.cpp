/*
 * Settles what a headless run listens to and words what it reports. The command line is laid over
 * the stored settings first, the resulting config then picks an input from the sound server's
 * list, and the header is built from both. Nothing here prints: warnings, errors and texts go back
 * to the caller.
 */
#include "app/listen_config.h"

#include <charconv>
#include <cstdint>

#include "common/number_text.h"
#include "common/printable_text.h"

namespace ostinel {

namespace {

// An index written as --list-devices shows it (plain decimal, no sign, no leading zero).
std::optional<std::uint32_t> parseIndex(const std::string& text) {
  std::uint32_t v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // Writing the number back refuses leading zeros: "07" parses to 7, which reads "7". Empty text,
  // a sign, trailing characters and overflow fail in from_chars.
  if (res.ec != std::errc{} || res.ptr != text.data() + text.size() || std::to_string(v) != text) return std::nullopt;
  return v;
}

}  // namespace

ListenConfig withCommandLine(StoredSettings stored, const ListenArgs& args) {
  ListenConfig config{std::move(stored), args.has(option::device)};
  for (const Option* row : args.given) copyOption(*row, args.values, config.settings);
  config.webNewToken = args.has(option::webNewToken);
  config.qr = args.has(option::qr);
  return config;
}

DeviceChoice chooseListenDevice(const ListenConfig& config, const std::optional<std::vector<InputInfo>>& inputs) {
  DeviceChoice choice;
  if (config.settings.deviceName.empty()) return choice;
  // Names go before indexes, so an input called "3" wins over the one with index 3.
  if (inputs) {
    for (const InputInfo& i : *inputs) {
      if (i.device.name == config.settings.deviceName) {
        choice.device = i.device;
        return choice;
      }
    }
  }
  // Reached without a server too: a stored name then only warns, and the empty device stands for
  // the default input.
  if (!config.deviceFromCommandLine) {
    choice.warning =
        "the input \"" + config.settings.deviceName + "\" of the settings is not there; listening to the default input";
    return choice;
  }
  if (!inputs) {
    choice.error = "no sound server answers, so there is no input \"" + config.settings.deviceName + "\"";
    return choice;
  }
  if (const auto index = parseIndex(config.settings.deviceName)) {
    for (const InputInfo& i : *inputs) {
      if (i.device.id == *index) {
        choice.device = i.device;
        return choice;
      }
    }
  }
  choice.error = "no input is named or numbered \"" + config.settings.deviceName + "\". The inputs are:\n" +
                 inputListText(*inputs);
  // The list ends in a newline; with no inputs it is the one after "The inputs are:" that goes.
  if (choice.error->back() == '\n') choice.error->pop_back();
  return choice;
}

std::string inputListText(const std::vector<InputInfo>& inputs) {
  std::string text;
  for (const InputInfo& i : inputs) {
    text += std::to_string(i.device.id) + "  " + i.device.name;
    if (i.isDefault) text += "  [default]";
    if (i.isMonitor) text += "  [monitor]";
    text += '\n';
  }
  return text;
}

std::string fieldsLine(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string line;
  for (const auto& [key, value] : fields) {
    if (!line.empty()) line += ' ';
    line += key + '=';
    // Control characters are written as escapes, so that the header is always one line.
    const std::string shown = printableText(value);
    // A changed length shows that something was escaped, so such a value is quoted as well.
    const bool quote =
        shown.empty() || shown.size() != value.size() || shown.find_first_of(" \"=\\") != std::string::npos;
    if (!quote) {
      line += shown;
      continue;
    }
    line += '"';
    // Walks the raw value, not the escaped text, whose own backslashes would be doubled. So a"b
    // becomes "a\"b".
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '"' || c == '\\') line += '\\';
      // Without the cast, bytes of UTF-8 letters could be negative and pass for control
      // characters.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        line += printableText(value.substr(i, 1));
      } else {
        line += c;
      }
    }
    line += '"';
  }
  return line;
}

std::string headerLine(const std::optional<InputDevice>& chosen, const std::optional<std::vector<InputInfo>>& inputs,
                       const ListenConfig& config) {
  const InputInfo* input = nullptr;
  if (inputs) {
    for (const InputInfo& i : *inputs) {
      // With no list or no match the pointer stays null, and the format fields read "?".
      if (chosen ? i.device == *chosen : i.isDefault) {
        input = &i;
        break;
      }
    }
  }
  std::vector<std::pair<std::string, std::string>> fields;
  if (input) {
    fields = {{"input", input->device.name},
              {"index", std::to_string(input->device.id)},
              {"rate", formatFixed(input->rateHz, 0)},
              {"channels", std::to_string(input->channels)}};
  } else {
    fields = {{"input", "system default"}, {"index", "?"}, {"rate", "?"}, {"channels", "?"}};
  }
  for (auto& field : headerFields(config.settings)) fields.push_back(std::move(field));
  // The address shows only if webUrl was filled in before this call.
  fields.emplace_back(option::web.key, config.webUrl.empty() ? "off" : config.webUrl);
  return fieldsLine(fields);
}

}  // namespace ostinel
