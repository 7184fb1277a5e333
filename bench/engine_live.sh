#!/usr/bin/env bash
# The live run measured twice, with Arena answering and with Arena stalled (accepting, never
# answering): largest gaps between ticks and between publications, tick CPU time, whole-process CPU.
# Starts a private PulseAudio daemon with a null sink, loops the demo track into it, runs the
# arena_double process, and lets engine_live_probe listen to the sink's monitor.
# Usage: bench/engine_live.sh [BUILD_DIR] [SECONDS]   (targets: engine_live_probe arena_double ostinel_demo_track)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
secs=${2:-20}
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$tmp PULSE_SERVER=unix:$tmp/pulse/native PULSE_CLIENTCONFIG=$tmp/client.conf
: > "$tmp/client.conf"
unset DISPLAY
HOME=$tmp pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
  --load="module-null-sink sink_name=ci rate=48000 channels=2 sink_properties=device.description=OstinelSink" \
  --load="module-native-protocol-unix auth-anonymous=1" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

"$build/tools/demo_track/ostinel_demo_track" "$tmp/demo.wav" >/dev/null
(while true; do paplay --device=ci "$tmp/demo.wav" 2>/dev/null || exit 0; done) &
pids+=($!)

for mode in answering stalled; do
  port=$((20000 + RANDOM % 20000))
  "$build/tools/arena_double/arena_double" --port "$port" --tempo 120 </dev/null >/dev/null 2>&1 &
  double=$!
  pids+=($double)
  sleep 0.3
  "$build/bench/engine_live_probe" "127.0.0.1:$port" "$secs" "Monitor of OstinelSink" "$mode"
  kill "$double" 2>/dev/null || true
  wait "$double" 2>/dev/null || true
done
