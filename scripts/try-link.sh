#!/usr/bin/env bash
# Checks the Link output from outside, live, with audio: a private PulseAudio plays the demo track
# (124 BPM, a breakdown, 128 BPM) into a null sink, the real program listens headless to its monitor
# with Link on and the arena_double process as Arena, and a separate link_peer prints what it reads.
# Halfway, the peer sets a tempo by hand: the program takes it over and writes it to Arena.
# At the end it prints the program's CPU time as a share of one core.
# Link multicasts on every interface that is up, so all of it runs in a network namespace with
# loopback alone. Usage: scripts/try-link.sh [BUILD_DIR] [SECONDS] [--no-link]
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
secs=${2:-60}
linkFlag=${3:---link}
if [ -z "${OSTINEL_TRY_LINK_INSIDE:-}" ]; then
  export OSTINEL_TRY_LINK_INSIDE=1
  if [ "$(id -u)" = 0 ]; then exec unshare --net --fork bash "$0" "$build" "$secs" "$linkFlag"; fi
  exec unshare --user --map-root-user --net --fork bash "$0" "$build" "$secs" "$linkFlag"
fi
ip link set lo up
if ip -o link show | grep -qv ': lo:'; then
  echo "try-link: this namespace has more than loopback; Link stays off" >&2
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
"$build/tools/demo_track/ostinel_demo_track" "$tmp/demo.wav" >/dev/null
(while true; do paplay --device=ci "$tmp/demo.wav" 2>/dev/null || exit 0; done) &
pids+=($!)

port=$((20000 + RANDOM % 20000))
"$build/tools/arena_double/arena_double" --port "$port" --tempo 120 --log </dev/null >/dev/null 2>"$tmp/double.log" &
pids+=($!)
sleep 0.3

# Each line with the seconds since the script began, for the lines that carry no time of their own.
began=$(date +%s.%N)
stamp() { while IFS= read -r line; do printf '%-8s %6.2fs  %s\n' "$1" "$(awk -v b="$began" -v n="$(date +%s.%N)" 'BEGIN { print n - b }')" "$line"; done; }

# The peer is there first, at 100 BPM, and sets 131 by hand halfway.
half=$((secs / 2))
"$build/tools/link_peer/link_peer" --tempo 100 --every 2 --set 131 --after "$half" --for "$secs" \
  | sed 's/^/peer     /' &
pids+=($!)
sleep 1

"$build/app/ostinel" --listen "$linkFlag" --device "Monitor of OstinelSink" --host "127.0.0.1:$port" \
  --confirm 4 --glide 1 > >(sed 's/^/ostinel  /') 2> >(stamp "stderr" >&2) &
app=$!
pids+=($app)
sleep "$secs"

ticks=$(getconf CLK_TCK)
read -r -a stat < <(sed 's/^.*) //' "/proc/$app/stat")
cpu=$(( ${stat[11]} + ${stat[12]} ))  # utime + stime, in clock ticks
elapsed=$(awk -v start="${stat[19]}" -v hz="$ticks" '{ print $1 - start / hz }' /proc/uptime)
kill -TERM "$app"
wait "$app" || true
sleep 0.5
# The tempo of each write to Arena, one line per distinct tenth of a BPM.
echo "Arena's writes: $(grep -c '^arena_double: PUT' "$tmp/double.log") PUTs; their tempos, rounded, in order:"
grep '^arena_double: PUT' "$tmp/double.log" | grep -o '"value":[0-9.]*' | cut -d: -f2 \
  | awk '{ v = sprintf("%.1f", $1); if (v != last) printf "%s ", v; last = v } END { print "" }' | fold -w 100 | sed 's/^/arena    /'
awk -v c="$cpu" -v hz="$ticks" -v e="$elapsed" -v f="$linkFlag" \
  'BEGIN { printf "ostinel %s: CPU %.2f s in %.1f s = %.2f %% of one core\n", f, c / hz, e, 100 * c / hz / e }'
