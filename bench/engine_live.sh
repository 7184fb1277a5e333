#!/usr/bin/env bash
# The live run measured twice, with Arena answering and with Arena stalled (accepting, never
# answering): largest gaps between ticks and between publications, tick CPU time, whole-process CPU.
# Starts a private PulseAudio daemon with a null sink, loops the demo track into it, runs the
# arena_double process, and lets engine_live_probe listen to the sink's monitor.
# Usage: bench/engine_live.sh [BUILD_DIR] [SECONDS]   (targets: engine_live_probe arena_double ostinel_demo_track)
set -euo pipefail
. "$(dirname "$0")/../scripts/lib/private-pulse.sh"
build=$(cd "${1:-build/release}" && pwd)
secs=${2:-20}
tmp=$(mktemp -d)
pids=()
trap stop_started EXIT

unset DISPLAY
start_private_pulse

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
