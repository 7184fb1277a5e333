/*
 * Builds output statuses from hand-made health and reach values and compares them with the
 * expected state, wording and displayed text. Nothing is opened or sent: the status functions get
 * plain values, so a row needs no network, server or clock. The first test runs a table through
 * one shared checker; the second looks at counters and at silences that are negative, not a number
 * or infinite.
 */
#include "engine/outputs/output_statuses.h"

#include <gtest/gtest.h>

#include <limits>

#include "arena/arena.h"

namespace ostinel {
namespace {

// The status is computed while the table is being built, before any row is checked. The two texts
// differ just for a silent output, where the shown one adds the seconds.
struct Case {
  const char* what;
  OutputStatus got;
  OutputState state;
  std::string text;
  std::string shown;  // as the window's rows and the page show it
};

// The trace names the row in a failure, and EXPECT rather than ASSERT lets the remaining rows run
// after one fails.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.state, c.state);
    EXPECT_EQ(c.got.text, c.text);
    EXPECT_EQ(shownText(c.got), c.shown);
  }
}

TEST(OutputStatuses, EachStateOfEachKindSaysWhatHappens) {
  // These lie on either side of the timeout, which turns "no answer" into "can't reach". With a
  // timeout of 5 s they are 4.5 s and 12.9 s, so the expected 4 and 12 need the fraction cut off,
  // not rounded.
  const OutputHealth silentAt = {.answering = false, .silentSec = arenaTimeoutSec - 0.5};
  const OutputHealth silentPast = {.answering = false, .silentSec = arenaTimeoutSec + 7.9};
  // After the target's text, a first flag of false means no address was found, a second of true a
  // refusal, and a third of true no route. A refusal is reported ahead of a missing route, even
  // when both occur.
  const auto osc = [](std::vector<OscTargetReach> t) { return oscStatus("OSC", t); };
  const auto midi = [](MidiReach r) { return midiStatus("MIDI", r); };
  expectCases({
      {"arena answers", arenaStatus("Arena", {}, arenaTimeoutSec), OutputState::ok, "answering", "answering"},
      {"arena silent", arenaStatus("Arena", silentAt, arenaTimeoutSec), OutputState::silent, "no answer",
       "no answer 4 s"},
      {"arena past its timeout", arenaStatus("Arena", silentPast, arenaTimeoutSec), OutputState::silent, "can't reach",
       "can't reach 12 s"},
      {"a failed worker", failedStatus(OutputKind::osc, "OSC", "thread gone"), OutputState::failed,
       "failed: thread gone", "failed: thread gone"},
      {"link alone", linkStatus("Link", 0), OutputState::ok, "no peers", "no peers"},
      {"link with one", linkStatus("Link", 1), OutputState::ok, "1 peer", "1 peer"},
      {"osc sends", osc({{"a:1", true, false}, {"b:2", true, false}}), OutputState::ok, "sending", "sending"},
      {"osc refused", osc({{"a:1", true, true}}), OutputState::waiting, "no receiver", "no receiver"},
      {"osc refused by one of two", osc({{"a:1", true, false}, {"b:2", true, true}}), OutputState::waiting,
       "no receiver at b:2", "no receiver at b:2"},
      {"osc without a route", osc({{"a:1", true, false, true}}), OutputState::waiting, "can't reach", "can't reach"},
      {"osc refused by one, unroutable for another", osc({{"a:1", true, true}, {"b:2", true, false, true}}),
       OutputState::waiting, "no receiver at a:1", "no receiver at a:1"},
      {"osc without a route to one of two", osc({{"a:1", true, false, true}, {"b:2", true, false}}),
       OutputState::waiting, "can't reach a:1", "can't reach a:1"},
      {"osc name not found", osc({{"box.local:1", false, false}}), OutputState::waiting, "no address for box.local:1",
       "no address for box.local:1"},
      {"midi first attempt", midi({.connecting = true, .given = 1}), OutputState::waiting, "connecting to JACK",
       "connecting to JACK"},
      {"midi without a server", midi({.given = 1}), OutputState::waiting, "waiting for a JACK server",
       "waiting for a JACK server"},
      {"midi port missing", midi({.server = true, .missing = {"synth:in"}, .connected = {"usb:in"}, .given = 2}),
       OutputState::waiting, "no JACK port: synth:in", "no JACK port: synth:in"},
      {"midi connected", midi({.server = true, .connected = {"usb:in", "synth:in"}, .given = 2}), OutputState::ok,
       "connected to usb:in, synth:in", "connected to usb:in, synth:in"},
      {"midi given no port", midi({.server = true}), OutputState::ok, "not connected", "not connected"},
  });
}

TEST(OutputStatuses, CountersSayHowManyFarEndsAreReachedAndSilenceShowsWholeSecondsHeldToItsBound) {
  // A refused target and one without an address both count as given but not as reached, leaving 1
  // of 3.
  EXPECT_EQ(oscStatus("OSC", {{"a:1", true, true}, {"b:2", false, false}, {"c:3", true, false}}).counters,
            (OutputCounters{.reached = 1, .given = 3}));
  EXPECT_EQ(midiStatus("MIDI", {.server = true, .connected = {"x:in"}, .given = 2}).counters,
            (OutputCounters{.reached = 1, .given = 2}));
  EXPECT_EQ(linkStatus("Link", 3).counters.peers, 3u);
  // Neither value counts as past the timeout, since comparisons with NaN are false, so the wording
  // stays "no answer" and the seconds read 0.
  for (const double silent : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
    const OutputStatus s = arenaStatus("Arena", {.answering = false, .silentSec = silent}, arenaTimeoutSec);
    EXPECT_EQ(shownText(s), "no answer 0 s");
  }
  // Infinity is past the timeout and has no integer value, so the seconds must be capped before
  // conversion.
  const OutputStatus huge = arenaStatus("Arena", {false, std::numeric_limits<double>::infinity()}, arenaTimeoutSec);
  EXPECT_EQ(shownText(huge), "can't reach 359999 s");
}

}  // namespace
}  // namespace ostinel
