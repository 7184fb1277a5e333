// link_peer: joins the Link session and prints its peers, tempo and bar phase; optionally sets a
// tempo by hand. Only inside a network namespace with loopback alone, for example:
//   unshare --net --fork sh -c 'ip link set lo up; ostinel --listen --link & link_peer --for 30'

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "tools/link_peer/link_peer.h"

namespace {

// The one thing the handler touches; the loop tests it once per turn, after its sleep.
volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

int usage() {
  std::fprintf(stderr,
               "usage: link_peer [--tempo BPM] [--set BPM --after SEC] [--for SEC] [--every SEC | --beats]\n"
               "  --tempo  this peer's tempo when it joins (120)\n"
               "  --set    sets the session's tempo to BPM, SEC seconds after joining (a hand change)\n"
               "  --for    leaves after SEC seconds (default: at SIGINT or SIGTERM)\n"
               "  --every  seconds between two lines (0.5)\n"
               "  --beats  a line at each of the session's beats instead: its place in the bar (1-4) and\n"
               "           when it fell, in seconds of the steady clock (CLOCK_MONOTONIC)\n");
  return 2;
}

// The whole text must be a number: "120" passes, "120x" and an empty text don't. `out` is
// overwritten even on failure.
bool number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  double tempo = 120, every = 0.5, after = 0;
  std::optional<double> set, runFor;
  bool beats = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--beats") {
      beats = true;
      continue;
    }
    double value = 0;
    // Every option but --beats takes a number, which is read before the option's name is checked.
    if (i + 1 >= argc || !number(argv[i + 1], value)) return usage();
    ++i;
    // An --every of zero or less ends in the usage text, since the deadline below has to advance.
    if (arg == "--tempo")
      tempo = value;
    else if (arg == "--set")
      set = value;
    else if (arg == "--after")
      after = value;
    else if (arg == "--for")
      runFor = value;
    else if (arg == "--every" && value > 0)
      every = value;
    else
      return usage();
  }
  // Checked before the peer exists, so Link is never enabled where another interface is present.
  if (!ostinel::onlyLoopbackNetwork()) {
    std::fprintf(stderr, "link_peer: this network has more than loopback; run it inside unshare --net\n");
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  ostinel::LinkPeer peer(tempo);
  peer.enable(true);
  const auto start = std::chrono::steady_clock::now();
  // An absolute deadline moved on by fixed steps, so the time spent printing doesn't add up as
  // drift.
  auto next = start;
  // While it is -1 nothing is printed, which skips the beat already under way at the first
  // reading.
  long lastBeat = -1;  // beats: the bar's beat last printed
  while (!stopRequested) {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (runFor && t >= *runFor) break;
    // Without --after this holds on the first turn.
    if (set && t >= after) {
      peer.setTempo(*set);
      std::printf("%7.2fs  set tempo %.2f\n", t, *set);
      // Emptied so that the tempo is set only once.
      set.reset();
    }
    if (beats) {
      // Link's clock is not the steady clock: both read together, the crossing moved back from now.
      const auto linkNow = peer.now();
      const double steadyNow =
          std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      const double phase = peer.phaseAt(linkNow, 4);
      // The phase lies in [0, 4), so this is 0 to 3 and is printed as 1 to 4.
      const long beat = static_cast<long>(phase);
      if (lastBeat >= 0 && beat != lastBeat && peer.tempo() > 0) {
        // A phase of 2.01 at 120 BPM is 0.01 beats past the crossing, so beat 3 fell 0.005 s ago.
        const double sinceSec = (phase - static_cast<double>(beat)) * 60 / peer.tempo();
        std::printf("beat %ld at %.6f\n", beat + 1, steadyNow - sinceSec);
        std::fflush(stdout);
      }
      lastBeat = beat;
      // Polls about every millisecond; the printed time comes from the phase, so it isn't rounded
      // to the poll.
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
      continue;
    }
    std::printf("%7.2fs  peers=%zu  tempo=%.4f  phase=%.3f\n", t, peer.peers(), peer.tempo(),
                peer.phaseAt(peer.now(), 4));
    std::fflush(stdout);
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(every));
    std::this_thread::sleep_until(next);
  }
  return 0;
}
