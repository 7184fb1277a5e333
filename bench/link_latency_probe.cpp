// Time from the Link output's commit to a second peer reading the new tempo, in one process.
// Refuses to run unless the network has loopback alone; bench/link_latency.sh makes one.
//   link_latency_probe [COMMITS]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/outputs/link_output.h"
#include "tools/link_peer/link_peer.h"

namespace {

using Steady = std::chrono::steady_clock;

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double quantile(std::vector<double> v, double q) {
  // Sorts its own copy, so the caller's samples keep their order. `v` must not be empty: size() -
  // 1 would wrap. The index is cut down to a whole sample: of 100 samples, q 0.95 gives 94.05 and
  // reads v[94].
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// Commits `n` tempos `spacing` apart; for each, the time until the peer reads it (spinning).
std::vector<double> latencies(ostinel::LinkOutput& out, const ostinel::LinkPeer& peer, int n,
                              std::chrono::milliseconds spacing, double& bpm) {
  std::vector<double> result;
  for (int i = 0; i < n; ++i) {
    // Each step is at least 0.5 BPM, far over the 0.01 match below, so the previous tempo can't
    // pass for the new one. 130 goes back to 120. `bpm` is the caller's, so a second call goes on
    // from the last tempo committed.
    bpm = bpm < 130 ? bpm + 0.5 : 120;
    const auto committed = Steady::now();
    out.offer({bpm, ostinel::FollowState::glide});
    // A tempo not read within a second ends the wait and still counts, as about 1000 ms.
    while (std::abs(peer.tempo() - bpm) > 0.01 && Steady::now() - committed < std::chrono::seconds(1)) {
      std::this_thread::yield();
    }
    result.push_back(ms(Steady::now() - committed));
    // Spacing runs from commit to commit; a wait longer than it makes the next commit follow at
    // once.
    std::this_thread::sleep_until(committed + spacing);
  }
  return result;
}

void report(const char* what, const std::vector<double>& v) {
  std::printf("%-34s n=%zu  median %.2f ms  p95 %.2f ms  max %.2f ms\n", what, v.size(), quantile(v, 0.5),
              quantile(v, 0.95), quantile(v, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  // At least 10 commits, also for text that isn't a number, so quantile() has samples.
  const int n = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100;
  if (!ostinel::onlyLoopbackNetwork()) {
    std::fprintf(stderr, "link_latency_probe: the network has more than loopback; run bench/link_latency.sh\n");
    return 1;
  }
  // Starts away from the output's 120, so reading 120 here shows that the peer took the output's
  // tempo.
  ostinel::LinkPeer peer(100);
  peer.enable(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ostinel::LinkOutput out(120, nullptr);
  const auto joined = Steady::now();
  double bpm = 120;
  while (peer.peers() == 0 || out.status().counters.peers != std::optional<std::size_t>(1) ||
         std::abs(peer.tempo() - bpm) > 0.01) {
    out.offer({bpm, ostinel::FollowState::hold});
    if (Steady::now() - joined > std::chrono::seconds(5)) {
      std::fprintf(stderr, "link_latency_probe: the peers did not meet\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("%-34s %.1f ms\n", "join to the peer holding our tempo", ms(Steady::now() - joined));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the merge
  report("commit to peer, commits 100 ms apart", latencies(out, peer, n, std::chrono::milliseconds(100), bpm));
  report("commit to peer, commits 20 ms apart", latencies(out, peer, n, std::chrono::milliseconds(20), bpm));
  return 0;
}
