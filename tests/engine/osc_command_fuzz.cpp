// libFuzzer target (clang only): any UDP payload through liblo's decoding to commands never crashes,
// every verdict is one command or one drop (or a release), a tempo taken is always one Arena holds
// and a range one a user may choose, and a message decoded once decodes the same after liblo
// writes it again.
// Run: osc_command_fuzz -max_len=2048 -max_total_time=600 CORPUS_DIR
#include <lo/lo.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/tempo_rules.h"
#include "engine/input/osc_command.h"
#include "tracking/follower.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A single message that liblo decodes, written again by liblo: the same verdict.
void checkRoundTrip(const std::uint8_t* data, std::size_t size, const ostinel::OscVerdict& verdict) {
  std::vector<std::uint8_t> bytes(data, data + size);
  int result = 0;
  lo_message m = lo_message_deserialise(bytes.data(), bytes.size(), &result);
  if (!m) return;
  const char* path = reinterpret_cast<const char*>(bytes.data());
  std::size_t again = 0;
  void* written = lo_message_serialise(m, path, nullptr, &again);
  lo_message_free(m);
  if (!written) return;
  const std::vector<ostinel::OscVerdict> second =
      ostinel::decodeOscPacket(static_cast<const std::uint8_t*>(written), again);
  std::free(written);
  check(second.size() == 1);
  // NaN arguments compare unequal: compare what they come to instead.
  check(second[0].drop == verdict.drop && second[0].command.has_value() == verdict.command.has_value());
  if (verdict.command) check(second[0].command->kind == verdict.command->kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<ostinel::OscVerdict> verdicts = ostinel::decodeOscPacket(data, size);
  check(!verdicts.empty() && verdicts.size() <= ostinel::maxOscMessagesPerPacket + 1);
  for (const ostinel::OscVerdict& v : verdicts) {
    check(!(v.command && v.drop));
    if (!v.command) continue;
    check(v.command->source == ostinel::CommandSource::osc && v.command->from.empty());
    if (v.command->kind == ostinel::CommandKind::setTempo)
      check(std::isfinite(v.command->bpm) && ostinel::isUsableTempo(v.command->bpm));
    // A range is auto, the run's own, or a lower end a user may choose.
    if (v.command->kind == ostinel::CommandKind::setRange) {
      const double lo = v.command->bpm;
      check(v.command->rangeAuto
                ? lo == 0
                : lo == 0 || (lo >= ostinel::Follower::minRangeLoBpm && lo <= ostinel::Follower::maxRangeLoBpm));
    } else {
      check(!v.command->rangeAuto);
    }
    check(v.command->kind == ostinel::CommandKind::setBar || !v.command->barAuto);
  }
  if (verdicts.size() == 1 && !(size >= 8 && std::memcmp(data, "#bundle", 8) == 0))
    checkRoundTrip(data, size, verdicts[0]);
  return 0;
}
