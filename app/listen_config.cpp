#include "app/listen_config.h"

#include <charconv>
#include <cstdint>

#include "common/number_text.h"
#include "common/osc_targets.h"
#include "common/printable_text.h"

namespace ostinel {

namespace {

// An index written as --list-devices shows it (plain decimal, no sign, no leading zero).
std::optional<std::uint32_t> parseIndex(const std::string& text) {
  std::uint32_t v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec != std::errc{} || res.ptr != text.data() + text.size() || std::to_string(v) != text) return std::nullopt;
  return v;
}

}  // namespace

ListenConfig withCommandLine(StoredSettings stored, const ListenArgs& args) {
  ListenConfig config{std::move(stored), args.device.has_value()};
  StoredSettings& s = config.settings;
  if (args.device) s.deviceName = *args.device;
  if (args.host) s.host = *args.host;
  if (args.glide) s.glide = *args.glide;
  if (args.confirm) s.confirm = *args.confirm;
  if (args.link) s.link = *args.link;
  if (args.osc) s.osc = *args.osc;
  if (args.linkOffset) s.linkOffsetMs = *args.linkOffset;
  if (args.oscOffset) s.oscOffsetMs = *args.oscOffset;
  if (args.autoResync) s.autoResync = *args.autoResync;
  if (args.midi) {
    s.midi = true;
    s.midiPorts = *args.midi;
  }
  if (args.midiOffset) s.midiOffsetMs = *args.midiOffset;
  if (args.range) {
    s.rangeBpm = *args.range;
    s.rangeAuto = false;
  }
  if (args.rangeAuto) s.rangeAuto = *args.rangeAuto;
  if (args.jump) s.jumpBpm = *args.jump;
  if (args.barAuto) s.barAuto = *args.barAuto;
  if (args.oscIn) s.oscIn = *args.oscIn;
  if (args.oscInFrom) s.oscInFrom = *args.oscInFrom;
  if (args.web) s.web = *args.web;
  config.webNewToken = args.webNewToken;
  return config;
}

DeviceChoice chooseListenDevice(const ListenConfig& config, const std::optional<std::vector<InputInfo>>& inputs) {
  DeviceChoice choice;
  if (config.settings.deviceName.empty()) return choice;
  if (inputs) {
    for (const InputInfo& i : *inputs) {
      if (i.device.name == config.settings.deviceName) {
        choice.device = i.device;
        return choice;
      }
    }
  }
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
    const bool quote =
        shown.empty() || shown.size() != value.size() || shown.find_first_of(" \"=\\") != std::string::npos;
    if (!quote) {
      line += shown;
      continue;
    }
    line += '"';
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '"' || c == '\\') line += '\\';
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
  fields.emplace_back("arena", config.settings.host);
  fields.emplace_back("link", config.settings.link ? "on" : "off");
  std::string osc;
  for (const OscTarget& t : parseOscTargets(config.settings.osc).valid) osc += (osc.empty() ? "" : ",") + t.text;
  fields.emplace_back("osc", osc.empty() ? "off" : osc);
  fields.emplace_back("link-offset", shortestDecimal(config.settings.linkOffsetMs));
  fields.emplace_back("osc-offset", shortestDecimal(config.settings.oscOffsetMs));
  fields.emplace_back("auto-resync", config.settings.autoResync ? "on" : "off");
  // On, connected to these ports: "midi=usb:in,synth:in"; on without ports: "midi=on".
  std::string midi;
  for (const std::string& port : config.settings.midiPorts) midi += (midi.empty() ? "" : ",") + port;
  fields.emplace_back("midi", !config.settings.midi ? "off" : midi.empty() ? "on" : midi);
  fields.emplace_back("midi-offset", shortestDecimal(config.settings.midiOffsetMs));
  fields.emplace_back("range",
                      config.settings.rangeAuto ? Settings::rangeAutoText : shortestDecimal(config.settings.rangeBpm));
  fields.emplace_back("jump", config.settings.jumpBpm > 0 ? shortestDecimal(config.settings.jumpBpm) : "off");
  fields.emplace_back("bar", config.settings.barAuto ? Settings::barAutoText : Settings::barManualText);
  fields.emplace_back("osc-in", config.settings.oscIn.empty() ? "off" : config.settings.oscIn);
  if (!config.settings.oscIn.empty()) {
    std::string from;
    for (const std::string& sender : config.settings.oscInFrom) from += (from.empty() ? "" : ",") + sender;
    fields.emplace_back("osc-in-from", from.empty() ? "any" : from);
  }
  fields.emplace_back("web", config.webUrl.empty() ? "off" : config.webUrl);
  return fieldsLine(fields);
}

}  // namespace ostinel
