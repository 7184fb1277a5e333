#!/usr/bin/env bash
# Checks the bar's 1 from outside, live: a private PulseAudio plays a steady groove whose 1 is the
# loudest kick (ostinel_demo_track --accented) into a null sink, the real program listens headless to
# its monitor with default settings, Link on and one OSC target; a link_peer prints each of the
# session's beats with its place (phase 0 of the quantum is the 1) and a small receiver stamps each
# /ostinel/beat with its arrival. For each output, from its first beat on (the run is locked once
# /ostinel/beat comes), it prints the share of the file's bars whose 1 the output put on the
# accented kick, within 70 ms. The playback latency is one constant, taken from all the output's
# beats (their median offset from the file's beat grid, between a quarter beat early and three
# quarters late); each output's 1s are also counted by the file's place they fell on.
# Link multicasts on every interface that is up, so all of it runs in a network namespace with
# loopback alone. Exit status 1 when an output's share is below 90 %.
# Needs unshare, ip, pulseaudio, paplay and python3.
# With KEEP=DIR, the run's files (the peer's and the receiver's beats, the log) are copied there.
# Usage: scripts/try-bar.sh [BUILD_DIR] [SECONDS] [BPM]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/private-pulse.sh"
if [ "${1:-}" != "--in-namespace" ]; then
  if [ "$(id -u)" = 0 ]; then exec unshare --net --fork bash "$0" --in-namespace "$@"; fi
  exec unshare --user --map-root-user --net --fork bash "$0" --in-namespace "$@"
fi
shift
ip link set lo up
if ip -o link show | grep -qv ': lo:'; then
  echo "try-bar: this namespace has more than loopback; Link stays off" >&2
  exit 1
fi
build=$(cd "${1:-$root/build/release}" && pwd)
secs=${2:-90}
bpm=${3:-124}
tmp=$(mktemp -d)
pids=()
trap stop_started EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config

bars=$(awk -v s="$secs" -v b="$bpm" 'BEGIN { printf "%d", s * b / 240 }')
"$build/tools/demo_track/ostinel_demo_track" --accented "$bpm" "$bars" "$tmp/groove.wav"
start_pulse_daemon
pactl set-default-source ci.monitor

osc=$((30000 + RANDOM % 10000))
python3 -u - "$osc" > "$tmp/osc.txt" <<'PY' &
import socket, struct, sys, time
# Each /ostinel/beat: its place, its bar and its arrival on the steady clock (CLOCK_MONOTONIC).
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", int(sys.argv[1])))
while True:
    data = s.recv(65536)
    t = time.monotonic()
    end = data.index(b"\0")
    if data[:end] != b"/ostinel/beat":
        continue
    off = (end + 4) & ~3
    tags_end = data.index(b"\0", off)
    args = (tags_end + 4) & ~3
    place, bar = struct.unpack(">ii", data[args:args + 8])
    print(f"beat {place} at {t:.6f} bar {bar}")
PY
pids+=($!)
"$build/tools/link_peer/link_peer" --beats > "$tmp/link.txt" &
pids+=($!)
sleep 0.5

"$build/app/ostinel" --listen --host "" --link --osc "127.0.0.1:$osc" --device "Monitor of OstinelSink" \
  > "$tmp/run.out" 2> "$tmp/run.err" &
app=$!
pids+=("$app")
sleep 1
began=$(python3 -c 'import time; print(f"{time.monotonic():.6f}")')
paplay --device=ci --latency-msec=20 "$tmp/groove.wav" 2>/dev/null &
play=$!
pids+=("$play")
wait "$play" || true
kill -INT "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
sleep 0.3
if [ -n "${KEEP:-}" ]; then cp -r "$tmp" "$KEEP"; echo "the run's files copied to $KEEP"; fi

echo "== ostinel --listen --host \"\" --link --osc 127.0.0.1:$osc, $bars bars at $bpm BPM from $began s"
tail -n 5 "$tmp/run.out"
cat "$tmp/run.err"
python3 - "$tmp/link.txt" "$tmp/osc.txt" "$began" "$bpm" "$secs" <<'PY'
import re, statistics, sys
began, bpm, secs = float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
P = 60 / bpm
def read(path):
    return [(int(m.group(1)), float(m.group(2))) for m in re.finditer(r"beat (\d) at ([0-9.]+)", open(path).read())]
link, osc = read(sys.argv[1]), read(sys.argv[2])
if not osc:
    print("FAIL: no /ostinel/beat came (never locked)"); sys.exit(1)
locked = osc[0][1]
print(f"locked (the first /ostinel/beat) {locked - began:.2f} s into the file")
failed = False
for name, beats in (("Link", link), ("OSC", osc)):
    beats = [(p, t) for p, t in beats if t >= locked - P / 2 and t - began <= secs]
    if not beats:
        print(f"FAIL {name}: no beats once locked"); failed = True; continue
    # The latency modulo a beat: the median offset from the grid, read between -P/4 and 3P/4.
    offs = [((t - began + P / 4) % P) - P / 4 for _, t in beats]
    lat = statistics.median(offs)
    ones, hits, places, misses = 0, 0, [0, 0, 0, 0], []
    for p, t in beats:
        if p != 1: continue
        f = t - began - lat
        k = round(f / P)
        ones += 1
        places[k % 4] += 1
        if k % 4 == 0 and abs(f - k * P) <= 0.070: hits += 1
        else: misses.append(f"{f:.2f} s (place {k % 4 + 1}, {1000 * (f - k * P):+.0f} ms)")
    first, last = locked - began - lat, min(beats[-1][1] - began - lat, secs)
    truebars = sum(1 for b in range(int(secs / (4 * P)) + 1) if first - 0.07 <= 4 * b * P <= last + 0.07)
    share = hits / max(truebars, ones, 1)
    spread = statistics.median(abs(o - lat) for o in offs) * 1000
    verdict = "PASS" if share >= 0.9 else "FAIL"
    failed |= share < 0.9
    print(f"{verdict} {name}: the 1 on the accented kick on {hits} of {max(truebars, ones)} bars ({100 * share:.0f} %); "
          f"its 1s fell on the file's places 1-4: {places}; latency {lat * 1000:.0f} ms, beats' median spread {spread:.1f} ms")
    if misses: print(f"  {name}'s 1s off the accent, at the file's: " + ", ".join(misses))
sys.exit(1 if failed else 0)
PY
