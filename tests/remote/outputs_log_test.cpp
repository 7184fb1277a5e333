#include "remote/outputs_log.h"

#include <gtest/gtest.h>

namespace ostinel {
namespace {

using Lines = std::vector<std::string>;

OutputStatus midi(OutputState state, std::string text) { return {OutputKind::midi, "MIDI", state, std::move(text)}; }

// Each step is one publication and what it tells: every change of the status once, as its own
// line; a failure, silence and its end as they were always told beside it.
TEST(OutputsLog, TellsEachChangeOfAStatusOnceWithTheFailureAndSilenceLinesBesideIt) {
  const OutputStatus noServer = midi(OutputState::waiting, "waiting for a JACK server");
  const OutputStatus noPort = midi(OutputState::waiting, "no JACK port: synth:in");
  const OutputStatus fine = midi(OutputState::ok, "connected to synth:in");
  const OutputStatus failed = midi(OutputState::failed, "failed: thread gone");
  OutputStatus silent = midi(OutputState::silent, "no answer");
  silent.counters.silentSec = 2;
  const struct {
    OutputStatus status;
    Lines told;
  } steps[] = {
      {noServer, {"/ostinel/status MIDI: waiting for a JACK server"}},  // a box that starts before the sound server
      {noServer, {}},
      {noPort, {"/ostinel/status MIDI: no JACK port: synth:in"}},
      {noPort, {}},
      {fine, {"/ostinel/status MIDI: connected to synth:in"}},
      {fine, {}},
      {silent, {"/ostinel/status MIDI: no answer", "MIDI no answer since 2 s ago"}},
      {silent, {}},
      {fine, {"/ostinel/status MIDI: connected to synth:in", "MIDI answering again"}},
      {failed, {"/ostinel/status MIDI: failed: thread gone", "MIDI failed: thread gone"}},
      {failed, {}},
  };
  OutputsLog log;
  int k = 0;
  for (const auto& step : steps) EXPECT_EQ(log.update({step.status}), step.told) << "step " << k++;
}

TEST(OutputsLog, TellsEachOutputApartAndASessionsPeersFromTheFirstCount) {
  OutputsLog log;
  OutputStatus link{OutputKind::link, "Link", OutputState::ok, "no peers", {.peers = 0}};
  OutputStatus arena{OutputKind::arena, "Arena", OutputState::ok, "answering"};
  // A start that goes well tells only the session's first count.
  EXPECT_EQ(log.update({link, arena}), (Lines{"Link: no peers"}));
  link.text = "2 peers";
  link.counters.peers = 2;
  arena.state = OutputState::silent;
  arena.text = "no answer";
  arena.counters.silentSec = 5;
  EXPECT_EQ(log.update({link, arena}), (Lines{"/ostinel/status Link: 2 peers", "Link: 2 peers",
                                              "/ostinel/status Arena: no answer", "Arena no answer since 5 s ago"}));
  // The seconds count on without a line; the timeout passed is one.
  arena.counters.silentSec = 6;
  EXPECT_EQ(log.update({link, arena}), Lines{});
  arena.text = "can't reach";
  EXPECT_EQ(log.update({link, arena}), Lines{"/ostinel/status Arena: can't reach"});
}

}  // namespace
}  // namespace ostinel
