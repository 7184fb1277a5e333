#!/usr/bin/env bash
# Checks the beat on the outputs from outside, live, on music made here with ffmpeg (not the
# project's material): kick on every beat, snare on 2 and 4, off-beat hats and a pad at 126 BPM,
# a breakdown from 40 to 48 s. A private PulseAudio plays it into a null sink; the real program
# listens headless to the monitor with Link and OSC on; a link_peer prints each of the session's
# beats and a small receiver stamps each /ostinel/beat on arrival, both on the steady clock.
# It prints how far apart Link's and OSC's beats fall, the spacing of the OSC beats, and the
# spread of their phase against the file's own beat grid (the playback latency is one constant).
# Everything runs in a network namespace with loopback alone (Link multicasts on every interface).
# Usage: scripts/try-beat.sh [BUILD_DIR] [SECONDS] [OSC_OFFSET_MS]
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
secs=${2:-70}
oscOffset=${3:-0}
if [ -z "${OSTINEL_TRY_BEAT_INSIDE:-}" ]; then
  export OSTINEL_TRY_BEAT_INSIDE=1
  if [ "$(id -u)" = 0 ]; then exec unshare --net --fork bash "$0" "$build" "$secs" "$oscOffset"; fi
  exec unshare --user --map-root-user --net --fork bash "$0" "$build" "$secs" "$oscOffset"
fi
ip link set lo up
if ip -o link show | grep -qv ': lo:'; then
  echo "try-beat: this namespace has more than loopback; Link stays off" >&2
  exit 1
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$tmp PULSE_SERVER=unix:$tmp/pulse/native PULSE_CLIENTCONFIG=$tmp/client.conf HOME=$tmp
export XDG_CONFIG_HOME=$tmp/.config
: > "$tmp/client.conf"
pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
  --load="module-null-sink sink_name=ci rate=48000 channels=2 sink_properties=device.description=OstinelSink" \
  --load="module-native-protocol-unix auth-anonymous=1" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

period=0.476190476  # 126 BPM
drums="0.6*sin(2*PI*(45+150*exp(-mod(t\,$period)*40))*mod(t\,$period))*exp(-mod(t\,$period)*9)"
drums+="+0.3*(2*random(0)-1)*exp(-mod(t+$period\,2*$period)*25)+0.1*(2*random(1)-1)*exp(-mod(t+$period/2\,$period)*80)"
pad="0.05*sin(2*PI*220*t)+0.05*sin(2*PI*277.2*t)"
ffmpeg -v error -y -f lavfi -i "aevalsrc=exprs='(1-between(t\,40\,48))*($drums)+$pad':s=48000:d=$secs" -ac 2 "$tmp/music.wav"

port=$((20000 + RANDOM % 20000))
python3 -u - "$port" > "$tmp/osc.txt" <<'PY' &
import socket, struct, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", int(sys.argv[1])))
while True:
    data = s.recv(1024)
    at = time.monotonic()  # CLOCK_MONOTONIC, the steady clock
    end = data.index(b"\0")
    address = data[:end].decode()
    if address != "/ostinel/beat":
        continue
    tags_at = (end + 4) & ~3
    place, bar = struct.unpack(">ii", data[tags_at + 4 : tags_at + 12])
    print(f"{at:.6f} {place} {bar}")
PY
pids+=($!)
"$build/tools/link_peer/link_peer" --tempo 120 --beats > "$tmp/link.txt" &
pids+=($!)
sleep 0.5

paplay --device=ci "$tmp/music.wav" 2>/dev/null &  # it complains when the daemon goes first at the end
play=$!
pids+=($play)
started=$(python3 -c 'import time; print(f"{time.monotonic():.6f}")')
"$build/app/ostinel" --listen --link --host "" --device "Monitor of OstinelSink" --osc "127.0.0.1:$port" \
  --osc-offset "$oscOffset" --glide 2 --confirm 4 > "$tmp/log.txt" 2> "$tmp/err.txt" &
app=$!
pids+=($app)
wait "$play" || true
kill -TERM "$app"; wait "$app" || true
sleep 0.3

echo "== headless log (stdout, then stderr)"; cat "$tmp/log.txt" "$tmp/err.txt"
echo "== OSC beats received: $(wc -l < "$tmp/osc.txt"); Link beats: $(wc -l < "$tmp/link.txt")"
python3 - "$tmp/osc.txt" "$tmp/link.txt" "$started" "$period" "$oscOffset" <<'PY'
import sys, statistics as st
osc = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
link = [(float(l.split()[3]), int(l.split()[1])) for l in open(sys.argv[2]) if l.startswith("beat")]
started, period, offset = float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]) / 1000
def q(xs, p): xs = sorted(xs); return xs[min(len(xs) - 1, int(p * len(xs)))]
if not osc: sys.exit("no OSC beats")
gaps = [b[0] - a[0] for a, b in zip(osc, osc[1:]) if b[0] - a[0] < 1.5 * period]
print(f"OSC beat spacing: median {st.median(gaps)*1000:.1f} ms (file {period*1000:.1f}), p5-p95 {q(gaps,.05)*1000:.1f}-{q(gaps,.95)*1000:.1f} ms")
# Phase against the file's grid: arrival + offset - start, modulo the period; its spread is what moved.
phases = [((t + offset - started) % period) for t, _, _ in osc]
ref = st.median(phases)
dev = [((p - ref + period / 2) % period) - period / 2 for p in phases]
print(f"OSC beats against the file's grid (one constant latency taken out): |dev| median {st.median(map(abs, dev))*1000:.1f} ms, p95 {q(list(map(abs, dev)), .95)*1000:.1f} ms")
places = [int(p) for _, p, _ in osc]
print("OSC places in order:", "".join(map(str, places[:48])), "...")
if link:
    d, same = [], 0
    for t, place, _ in osc:
        near = min(link, key=lambda b: abs(b[0] - (t + offset)))
        if abs(near[0] - (t + offset)) < period / 2:
            d.append(near[0] - (t + offset))
            same += near[1] == place
    print(f"Link beat minus OSC beat (+offset): median {st.median(d)*1000:.1f} ms, p95 |d| {q(list(map(abs, d)), .95)*1000:.1f} ms over {len(d)} beats; same place in the bar: {same}/{len(d)}")
PY
