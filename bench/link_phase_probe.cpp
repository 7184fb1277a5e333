// Link's phase against the music, live: a private PulseAudio daemon plays straight drums with
// known beats into its null sink, the engine captures the monitor and leads a Link session, and a
// second peer reads the session's phase at each true beat. Prints the phase error once the grid is
// confident, the time to a confident grid, the grid's own error and the input latency the server
// reported. Refuses to run unless the network has loopback alone; bench/link_phase.sh makes one.
//   link_phase_probe [SECONDS] [BPM] [LINK_OFFSET_MS]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "engine/engine.h"
#include "engine/input/input_device.h"
#include "engine/outputs/link_output.h"
#include "engine/outputs/link_phase.h"
#include "tests/support/fake_main_thread.h"
#include "tests/support/heard_beats.h"
#include "tests/support/private_pulse.h"
#include "tools/link_peer/link_peer.h"
#include "tracking/tracker.h"

namespace {

using namespace ostinel;

double steadyNowSec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

std::vector<double> magnitudes(std::vector<double> v) {
  for (double& x : v) x = std::abs(x);
  return v;
}

void printSpread(const char* what, const std::vector<double>& signedMs) {
  const std::vector<double> size = magnitudes(signedMs);
  std::printf("%s: |error| median %.1f ms, p95 %.1f ms, max %.1f ms; signed median %+.1f ms (%zu beats)\n", what,
              quantile(size, 0.5), quantile(size, 0.95), quantile(size, 1.0), quantile(signedMs, 0.5), signedMs.size());
}

}  // namespace

int main(int argc, char** argv) {
  const double runSec = argc > 1 ? std::atof(argv[1]) : 60;
  const double bpm = argc > 2 ? std::atof(argv[2]) : 124;
  const double offsetMs = argc > 3 ? std::atof(argv[3]) : 0;
  if (!onlyLoopbackNetwork()) {
    std::fprintf(stderr, "link_phase_probe: the network has more than loopback; run bench/link_phase.sh\n");
    return 2;
  }
  test::PrivatePulse pulse(2);
  if (!pulse.ok()) {
    std::fprintf(stderr, "link_phase_probe: %s\n", pulse.problem().c_str());
    return 1;
  }
  std::optional<InputDevice> monitor;
  for (const InputDevice& d : inputDevices())
    if (d.name == "Monitor of OstinelSink") monitor = d;
  if (!monitor) return 1;

  const int bars = static_cast<int>(std::ceil((runSec + 10) * bpm / 240));
  test::BeatPlayer player(renderMaterial(test::straightLiveRecipe(bpm, bars)));
  LinkPeer peer(bpm);
  peer.enable(true);
  auto main = std::make_shared<test::FakeMainThread>();
  Engine engine(main);
  engine.start({.device = monitor, .host = "", .confirmSec = 1.0, .link = true, .linkOffsetMs = offsetMs});

  std::optional<double> confidentSec;
  std::vector<double> peerMs;     // the peer's nearest beat minus the true beat (less the offset), once confident
  std::vector<double> gridMs;     // the grid's beats minus the true beats, once confident
  std::vector<double> latencyMs;  // the input latency as published, every look
  std::size_t beatsRead = 0;
  double lastGridBeat = 0;
  int jumps = 0;
  int tempoChanges = 0;    // the session's tempo as the peer reads it, once confident
  double widestNudge = 0;  // the session's tempo against the followed one, share
  double lastTempo = 0;
  std::optional<std::pair<double, double>> lastLook;  // steady s, the peer's phase
  const double endSec = steadyNowSec() + runSec;
  main->pumpUntil(
      [&] {
        const double before = steadyNowSec();
        const auto linkNow = peer.now();
        const double now = (before + steadyNowSec()) / 2;
        const auto toLink = [&](double sec) {
          return linkNow + std::chrono::microseconds(std::llround((sec - now) * 1e6));
        };
        const PublishedState& p = engine.published();
        const bool onBeat = beatUsable(p.beat, p.state);
        if (p.inputLatencySec) latencyMs.push_back(*p.inputLatencySec * 1e3);
        const double phase = peer.phaseAt(linkNow, LinkOutput::quantum);
        if (lastLook) {
          const double expected = lastLook->second + (now - lastLook->first) * peer.tempo() / 60;
          if (std::abs(phaseErrorBeats(phase - expected, 0, LinkOutput::quantum)) > 0.01) ++jumps;
        }
        lastLook = {now, phase};
        if (onBeat) {
          const double tempo = peer.tempo();
          if (std::abs(tempo - lastTempo) > 1e-3) ++tempoChanges;
          lastTempo = tempo;
          widestNudge = std::max(widestNudge, std::abs(tempo / p.bpm - 1));
        }
        const std::vector<test::HeardBeat> truth = player.trueBeats();
        for (; beatsRead < truth.size() && truth[beatsRead].heardSec < now - 0.005; ++beatsRead) {
          const double heard = truth[beatsRead].heardSec;
          if (onBeat && !confidentSec) confidentSec = heard;
          if (!onBeat) continue;
          const double at = peer.phaseAt(toLink(heard - offsetMs / 1000), 1);
          peerMs.push_back(-phaseErrorBeats(at, 0, 1) * 60 / peer.tempo() * 1e3);  // a peer early is past its beat
        }
        if (onBeat && secondsOf(p.beat.lastBeatSec) != lastGridBeat) {
          lastGridBeat = secondsOf(p.beat.lastBeatSec);
          double nearest = 1e9;
          for (const test::HeardBeat& b : truth)
            if (std::abs(b.heardSec - lastGridBeat) < std::abs(nearest)) nearest = lastGridBeat - b.heardSec;
          gridMs.push_back(nearest * 1e3);
        }
        return steadyNowSec() >= endSec;
      },
      std::chrono::milliseconds(static_cast<long>(runSec * 1000) + 1000));

  std::printf("straight 4/4 at %.1f BPM through the private sound server, %.0f s, Link offset %.0f ms\n", bpm, runSec,
              offsetMs);
  const std::optional<double> musicSec = player.musicStartSec();
  if (confidentSec && musicSec)
    std::printf("music start to a confident grid: %.2f s\n", *confidentSec - *musicSec);
  else
    std::printf("no confident grid\n");
  printSpread("peer's beat minus the true beat, once confident", peerMs);
  // Leave out the first 8 s after the grid is found: the session's first corrections.
  const auto settled = static_cast<std::ptrdiff_t>(std::min<double>(static_cast<double>(peerMs.size()), 8 * bpm / 60));
  printSpread("  the same after its first 8 s", std::vector<double>(peerMs.begin() + settled, peerMs.end()));
  printSpread("grid's beat minus the true beat (heard time)", gridMs);
  std::printf("input latency reported: min %.2f ms, median %.2f ms, max %.2f ms (%zu looks)\n", quantile(latencyMs, 0),
              quantile(latencyMs, 0.5), quantile(latencyMs, 1), latencyMs.size());
  std::printf(
      "timeline jumps seen by the peer: %d; session tempo changes once confident: %d, widest %.2f %% from "
      "the followed tempo; player timing spread %.2f ms\n",
      jumps, tempoChanges, widestNudge * 100, player.spreadSec() * 1e3);
  return 0;
}
