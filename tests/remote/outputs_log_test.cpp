#include "remote/outputs_log.h"

#include <gtest/gtest.h>

namespace ostinel {
namespace {

using Lines = std::vector<std::string>;

OutputStatus midi(OutputHealth health) { return {OutputKind::midi, "MIDI", std::move(health), std::nullopt, {}}; }

// Each step is one publication and what it tells; a failure that can clear (MIDI's server and
// ports) is told once for each change, never as silence beside it.
TEST(OutputsLog, TellsEachChangeOfAFailureOnceAndSilenceApartFromIt) {
  const OutputHealth fine;
  const OutputHealth noServer{.answering = false, .silentSec = 3, .failure = "no JACK server"};
  const OutputHealth noPort{.failure = "no JACK port: synth:in"};
  const OutputHealth silent{.answering = false, .silentSec = 2};
  const struct {
    OutputHealth health;
    Lines told;
  } steps[] = {
      {noServer, {"MIDI failed: no JACK server"}},  // a box that starts before the sound server
      {noServer, {}},
      {noPort, {"MIDI failed: no JACK port: synth:in"}},
      {noPort, {}},
      {fine, {"MIDI answering again"}},
      {fine, {}},
      {noServer, {"MIDI failed: no JACK server"}},
      {silent, {"MIDI no answer since 2 s ago"}},
      {silent, {}},
      {fine, {"MIDI answering again"}},
  };
  OutputsLog log;
  int k = 0;
  for (const auto& step : steps) EXPECT_EQ(log.update({midi(step.health)}), step.told) << "step " << k++;
}

TEST(OutputsLog, TellsAFailureThatStaysOnceAndEachOutputApart) {
  OutputsLog log;
  const OutputStatus oscFailed{OutputKind::osc, "OSC", {.failure = "thread gone"}, std::nullopt, {}};
  OutputStatus link{OutputKind::link, "Link", {}, 0u, {}};
  OutputStatus arena{OutputKind::arena, "Arena", {}, std::nullopt, {}};
  EXPECT_EQ(log.update({oscFailed, link, arena}), (Lines{"OSC failed: thread gone", "Link: no peers"}));
  link.peers = 2;
  arena.health = {.answering = false, .silentSec = 5};
  EXPECT_EQ(log.update({oscFailed, link, arena}), (Lines{"Link: 2 peers", "Arena no answer since 5 s ago"}));
  EXPECT_EQ(log.update({oscFailed, link, arena}), Lines{});
}

}  // namespace
}  // namespace ostinel
