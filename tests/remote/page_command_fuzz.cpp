// libFuzzer target (clang only): whatever a page sends, the command reader never crashes and only
// ever gives a well-formed web command. Run: page_command_fuzz -max_len=4096 -max_total_time=60
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/command_table.h"
#include "remote/page_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const std::optional<ostinel::Command> c = ostinel::parsePageCommand(message, "10.0.0.2");
  if (!c) return 0;
  using ostinel::CommandKind;
  const bool kindOk = !ostinel::commandRow(c->kind).pageName.empty();  // only what the page may send
  const bool bpmOk = c->kind == CommandKind::setTempo ? std::isfinite(c->bpm) : c->bpm == 0;
  const bool rangeOk = c->kind == CommandKind::setRange || !c->rangeAuto;
  const bool barOk = c->kind == CommandKind::setBar || !c->barAuto;
  if (!kindOk || !bpmOk || !rangeOk || !barOk || c->source != ostinel::CommandSource::web || c->from != "10.0.0.2")
    std::abort();
  return 0;
}
