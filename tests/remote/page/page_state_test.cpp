/*
 * Checks the JSON that pageStateJson makes of a PublishedState and a clock time, and the HTML that
 * remotePageHtml returns. The state tests fill or alter a PublishedState, often the running one
 * from lockedAt120, and read the text back as parsed JSON. The expected values pin the wire form:
 * the keys, the wording, and null where a value does not apply. The time is passed in, so the beat
 * countdowns come out the same on each run. The last test searches the page's text and needs no
 * state.
 */
#include "remote/page/page_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "remote/page/remote_page.h"

namespace ostinel {
namespace {

using nlohmann::json;

// Parsing throws on malformed text, so a test that goes through here also fails when the output is
// not valid JSON.
json stateAt(const PublishedState& s, double nowSec) { return json::parse(pageStateJson(s, nowSec)); }

// Meets each condition for a usable beat, so a test can break a single one and know what caused
// the result. The tempo is 120.04 so that the rounded text "120.0" can be told from the exact
// number in "bpm".
PublishedState lockedAt120() {
  PublishedState s;
  s.running = true;
  s.bpm = 120.04;
  s.state = FollowState::locked;
  s.note = "Locked at 120.0 BPM";
  s.beat = {.valid = true,
            .lastBeatSec = heardAt(10.0),
            .nextBeatSec = heardAt(10.5),
            .periodSec = 0.5,
            .confidence = 0.9,
            .placeInBar = 3,
            .confident = true};
  return s;
}

TEST(PageState, IdleShowsTheWindowsIdleReadout) {
  const json j = stateAt(PublishedState{}, 0);
  EXPECT_EQ(j["running"], false);
  EXPECT_EQ(j["tempo"], "000.0");
  EXPECT_TRUE(j["bpm"].is_null());
  EXPECT_EQ(j["badge"], "IDLE");
  EXPECT_EQ(j["stateKey"], "idle");
  EXPECT_EQ(j["note"], "Press Start");
  EXPECT_TRUE(j["error"].is_null());
  // Compares the whole object: an unusable beat carries no countdown, period or place beside the
  // flag.
  EXPECT_EQ(j["beat"], json({{"usable", false}}));
  EXPECT_EQ(j["outputs"], json::array());
  EXPECT_EQ(j["tempoRange"]["min"], 20.0);
  EXPECT_EQ(j["tempoRange"]["max"], 500.0);
  EXPECT_TRUE(j["range"].is_null());
}

// Only the low end is set; the text's high end is its double, 96 to 192 and 62 to 124. The auto
// flag leaves the wording alone.
TEST(PageState, CarriesTheRunsRange) {
  PublishedState s = lockedAt120();
  s.rangeLoBpm = 96;
  EXPECT_EQ(stateAt(s, 0)["range"], json({{"auto", false}, {"loBpm", 96.0}, {"text", "96\u2013192 BPM"}}));
  s.rangeAuto = true;
  s.rangeLoBpm = 62;
  EXPECT_EQ(stateAt(s, 0)["range"], json({{"auto", true}, {"loBpm", 62.0}, {"text", "62\u2013124 BPM"}}));
}

TEST(PageState, NoSignalIsItsOwnStateAndTheLevelIsShown) {
  PublishedState s = lockedAt120();
  s.levelDbfs = -12.4;
  json j = stateAt(s, 0);
  EXPECT_EQ(j["level"], json({{"dbfs", -12.4}, {"text", "-12 dBFS"}}));
  EXPECT_EQ(j["silentChannel"], nullptr);
  // The follower's state stays hold here, so the badge and key must come from noSignal, which
  // takes precedence over it.
  s.state = FollowState::hold;
  s.noSignal = true;
  s.levelDbfs = floorDbfs;
  s.silentChannel = "channel 1 is silent; channel 2 has signal (--channel 2 or --channel mix)";
  j = stateAt(s, 0);
  EXPECT_EQ(j["badge"], "NO SIGNAL");
  EXPECT_EQ(j["stateKey"], "nosignal");
  EXPECT_EQ(j["level"]["text"], "-inf dBFS");
  EXPECT_EQ(j["silentChannel"], *s.silentChannel);
  // Only running changes: noSignal, the level and the silent channel are still set, yet a stopped
  // run reads IDLE and gives null for both values.
  s.running = false;
  j = stateAt(s, 0);
  EXPECT_EQ(j["badge"], "IDLE");
  EXPECT_EQ(j["level"], nullptr);
  EXPECT_EQ(j["silentChannel"], nullptr);
}

TEST(PageState, CarriesTheBarAndTheLatestTurn) {
  PublishedState s = lockedAt120();
  json j = stateAt(s, 0);
  EXPECT_EQ(j["bar"], "auto");
  EXPECT_TRUE(j["turn"].is_null());
  s.barAuto = false;
  s.lastTurn = SectionEvent{SectionKind::drop, 30.0, 17};
  j = stateAt(s, 0);
  EXPECT_EQ(j["bar"], "manual");
  EXPECT_EQ(j["turn"], json({{"name", "drop"}, {"bar", 17}, {"text", "Drop at bar 17"}}));
  EXPECT_TRUE(stateAt(PublishedState{}, 0)["turn"].is_null());
  // The default barAuto gives "auto" in the locked state above, but null when nothing runs.
  EXPECT_TRUE(stateAt(PublishedState{}, 0)["bar"].is_null());
}

TEST(PageState, LockedWithAUsableGridGivesTheNextBeatFromNow) {
  const PublishedState s = lockedAt120();
  // At 11.1 s: beats at 10.0 (3), 10.5 (4), 11.0 (1); the next is 11.5, the 2.
  const json j = stateAt(s, 11.1);
  EXPECT_EQ(j["tempo"], "120.0");
  EXPECT_DOUBLE_EQ(j["bpm"].get<double>(), 120.04);
  EXPECT_EQ(j["badge"], "LOCKED");
  EXPECT_EQ(j["stateKey"], "locked");
  ASSERT_EQ(j["beat"]["usable"], true);
  EXPECT_NEAR(j["beat"]["nextInSec"].get<double>(), 0.4, 1e-9);
  EXPECT_DOUBLE_EQ(j["beat"]["periodSec"].get<double>(), 0.5);
  EXPECT_EQ(j["beat"]["nextPlace"], 2);
  // A clock read just before the latest beat: that beat's place runs, the next one follows it.
  const json early = stateAt(s, 9.9);
  // Counted to 10.5, not to the beat at 10.0 that is only 0.1 s away: 10.5 - 9.9 = 0.6.
  EXPECT_NEAR(early["beat"]["nextInSec"].get<double>(), 0.6, 1e-9);
  EXPECT_EQ(early["beat"]["nextPlace"], 4);
}

TEST(PageState, TheBeatShowsOnlyWhereTheWindowShowsIt) {
  struct Case {
    const char* what;
    void (*change)(PublishedState&);
  };
  // Each change is applied to a fresh locked state, read at 11.1, where the unchanged state has a
  // usable beat.
  const Case cases[] = {
      {"not running", [](PublishedState& s) { s.running = false; }},
      {"gliding", [](PublishedState& s) { s.state = FollowState::glide; }},
      {"not confident", [](PublishedState& s) { s.beat.confident = false; }},
      {"no grid", [](PublishedState& s) { s.beat.valid = false; }},
      {"no period", [](PublishedState& s) { s.beat.periodSec = 0; }},
  };
  for (const Case& c : cases) {
    PublishedState s = lockedAt120();
    c.change(s);
    EXPECT_EQ(stateAt(s, 11.1)["beat"], json({{"usable", false}})) << c.what;
  }
  PublishedState glide = lockedAt120();
  glide.state = FollowState::candidate;
  EXPECT_EQ(stateAt(glide, 11.1)["badge"], "LISTENING");
}

TEST(PageState, OutputsCarryKindStateTextAndPeers) {
  PublishedState s = lockedAt120();
  s.error = "Audio input lost";
  s.outputs = {
      {OutputKind::arena, "Arena", OutputState::silent, "no answer", {.silentSec = 12.7}},
      {OutputKind::link, "Link", OutputState::ok, "1 peer", {.peers = 1}},
      {OutputKind::osc, "OSC", OutputState::failed, "failed: socket closed"},
      {OutputKind::midi, "MIDI clock", OutputState::waiting, "waiting for a JACK server"},
  };
  const json j = stateAt(s, 11.1);
  EXPECT_EQ(j["error"], "Audio input lost");
  const json& o = j["outputs"];
  ASSERT_EQ(o.size(), 4u);
  EXPECT_EQ(o[0]["kind"], "arena");
  EXPECT_EQ(o[0]["state"], "silent");
  // The seconds of silence are appended to the output's own text and cut, not rounded: 12.7 gives
  // 12.
  EXPECT_EQ(o[0]["text"], "no answer 12 s");
  EXPECT_TRUE(o[0]["peers"].is_null());
  EXPECT_EQ(o[1]["kind"], "link");
  EXPECT_EQ(o[1]["state"], "ok");
  EXPECT_EQ(o[1]["text"], "1 peer");
  EXPECT_EQ(o[1]["peers"], 1);
  EXPECT_EQ(o[2]["state"], "failed");
  EXPECT_EQ(o[2]["text"], "failed: socket closed");
  EXPECT_EQ(o[3]["name"], "MIDI clock");
  EXPECT_EQ(o[3]["kind"], "midi");
  EXPECT_EQ(o[3]["state"], "waiting");
  EXPECT_EQ(o[3]["text"], "waiting for a JACK server");
}

TEST(PageState, TextsThatAreNotUtf8StillMakeValidJson) {
  PublishedState s;
  s.note = std::string("caf\xC3\xA9 \"quoted\" \xFF\xFE end");
  s.outputs = {{.kind = OutputKind::osc, .name = std::string("OSC \xC0")}};
  std::string text;
  // The JSON library's dump throws on invalid UTF-8 by default, so making the text is checked
  // apart from parsing it.
  ASSERT_NO_THROW(text = pageStateJson(s, 0));
  const json j = json::parse(text);
  // The valid two-byte é survives, while the bytes FF and FE each become one U+FFFD, written EF BF
  // BD.
  EXPECT_EQ(j["note"], "caf\xC3\xA9 \"quoted\" \xEF\xBF\xBD\xEF\xBF\xBD end");
  EXPECT_EQ(j["outputs"][0]["name"], "OSC \xEF\xBF\xBD");
}

TEST(RemotePage, IsOneDocumentWithEverythingInside) {
  const std::string_view page = remotePageHtml();
  EXPECT_EQ(page.substr(0, 15), "<!doctype html>");
  EXPECT_NE(page.find("font-family:\"Fraunces\""), std::string_view::npos);
  EXPECT_NE(page.find("data:font/ttf;base64,"), std::string_view::npos);
  // A marker left in the page would mean that the style or script was not put in its place.
  EXPECT_EQ(page.find("/*@style@*/"), std::string_view::npos);
  EXPECT_EQ(page.find("/*@script@*/"), std::string_view::npos);
  // Nothing fetched from elsewhere.
  EXPECT_EQ(page.find("http://"), std::string_view::npos);
  EXPECT_EQ(page.find("https://"), std::string_view::npos);
  // Also catches relative sources, which the two searches for a scheme would miss.
  EXPECT_EQ(page.find(" src=\""), std::string_view::npos);
}

}  // namespace
}  // namespace ostinel
