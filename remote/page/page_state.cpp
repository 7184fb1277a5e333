#include "remote/page/page_state.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "common/input_channel.h"
#include "common/number_text.h"
#include "common/tempo_rules.h"
#include "tracking/tracker.h"

namespace ostinel {

namespace {

std::string_view kindText(OutputKind kind) {
  switch (kind) {
    case OutputKind::arena: return "arena";
    case OutputKind::link: return "link";
    case OutputKind::osc: return "osc";
    case OutputKind::midi: return "midi";
  }
  return "arena";
}

// The badge's colour on the page follows this key, as the window's follows the state.
std::string_view stateKey(const PublishedState& s) {
  if (!s.running) return "idle";
  if (s.noSignal) return "nosignal";
  switch (s.state) {
    case FollowState::hold: return "hold";
    case FollowState::candidate: return "candidate";
    case FollowState::glide: return "glide";
    case FollowState::locked: return "locked";
  }
  return "hold";
}

// The output's status as the window's row shows it: its state's key and its text ("no receiver",
// "no answer 12 s"), and a session's peers.
nlohmann::json outputJson(const OutputStatus& o) {
  nlohmann::json out;
  out["name"] = o.name;
  out["kind"] = kindText(o.kind);
  out["state"] = stateKey(o.state);
  out["text"] = shownText(o);
  out["peers"] = o.counters.peers ? nlohmann::json(*o.counters.peers) : nlohmann::json(nullptr);
  return out;
}

// The next beat after `nowSec` on the grid's steady beats from its latest one (as the window's
// marks count them): how far off, and its place in the bar.
nlohmann::json beatJson(const PublishedState& s, double nowSec) {
  const HeardGrid& g = s.beat;
  const double lastSec = secondsOf(g.lastBeatSec);
  const bool usable = s.running && beatUsable(g, s.state) && g.periodSec > 0 && std::isfinite(g.periodSec) &&
                      std::isfinite(lastSec) && std::isfinite(nowSec);
  nlohmann::json beat;
  beat["usable"] = usable;
  if (!usable) return beat;
  const double passed = std::max(0.0, std::floor((nowSec - lastSec) / g.periodSec));
  const double nextSec = lastSec + (passed + 1) * g.periodSec;
  const double place = std::fmod(static_cast<double>(g.placeInBar - 1) + passed + 1, beatsPerBar);
  beat["nextInSec"] = nextSec - nowSec;
  beat["periodSec"] = g.periodSec;
  beat["nextPlace"] = static_cast<int>(place) + 1;
  return beat;
}

}  // namespace

std::string pageStateJson(const PublishedState& state, double nowSec) {
  nlohmann::json out;
  out["running"] = state.running;
  // The readout as the window shows it: one decimal, zeros while nothing runs.
  out["tempo"] = state.running ? formatFixed(state.bpm, 1) : std::string("000.0");
  out["bpm"] = state.running && std::isfinite(state.bpm) ? nlohmann::json(state.bpm) : nlohmann::json(nullptr);
  out["badge"] = !state.running   ? std::string("IDLE")
                 : state.noSignal ? std::string(noSignalStateText)
                                  : std::string(rawValue(state.state));
  out["stateKey"] = stateKey(state);
  out["note"] = state.note;
  // The input's level as the window's input row shows it; none while nothing runs.
  if (state.running && std::isfinite(state.levelDbfs)) {
    out["level"] = {{"dbfs", state.levelDbfs}, {"text", levelText(state.levelDbfs)}};
  } else {
    out["level"] = nullptr;
  }
  out["silentChannel"] =
      state.running && state.silentChannel ? nlohmann::json(*state.silentChannel) : nlohmann::json(nullptr);
  out["error"] = state.error ? nlohmann::json(*state.error) : nlohmann::json(nullptr);
  out["beat"] = beatJson(state, nowSec);
  nlohmann::json outputs = nlohmann::json::array();
  for (const OutputStatus& o : state.outputs) outputs.push_back(outputJson(o));
  out["outputs"] = std::move(outputs);
  out["tempoRange"] = {{"min", minTempoBpm}, {"max", maxTempoBpm}};
  // The octave the run reads the tempo in, for the range switch; none while nothing runs.
  if (state.running && state.rangeLoBpm > 0 && std::isfinite(state.rangeLoBpm)) {
    out["range"] = {{"auto", state.rangeAuto}, {"loBpm", state.rangeLoBpm}, {"text", rangeText(state.rangeLoBpm)}};
  } else {
    out["range"] = nullptr;
  }
  // The bar's 1 and the latest turn of the music's sections, for the show's cues.
  out["bar"] = state.running ? nlohmann::json(state.barAuto ? "auto" : "manual") : nlohmann::json(nullptr);
  if (state.running && state.lastTurn) {
    out["turn"] = {{"name", std::string(sectionName(state.lastTurn->kind))},
                   {"bar", state.lastTurn->bar},
                   {"text", sectionText(*state.lastTurn)}};
  } else {
    out["turn"] = nullptr;
  }
  // Texts from the engine go through as they are; bytes that are not UTF-8 become U+FFFD.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ostinel
