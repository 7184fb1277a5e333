#!/usr/bin/env bash
# CPU with every output on and the beats flowing: Arena (the double, answering), Link and OSC
# targets, the engine's run listening to a private PulseAudio daemon's null sink playing the demo
# track. Runs inside a network namespace of its own with loopback alone (Link multicasts on every
# interface that is up). Goal: under 5 % of one core.
# Usage: bench/beat_outputs_cpu.sh [BUILD_DIR] [SECONDS] [OSC_TARGETS]
#   (targets: engine_live_probe arena_double ostinel_demo_track)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
if [ -z "${OSTINEL_IN_PRIVATE_NET:-}" ]; then
  export OSTINEL_IN_PRIVATE_NET=1
  exec unshare --net --fork sh -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$build" "${2:-40}" "${3:-8}"
fi
. "$(dirname "$0")/../scripts/lib/private-pulse.sh"
secs=${2:-40}
targets=${3:-8}
tmp=$(mktemp -d)
pids=()
trap stop_started EXIT

unset DISPLAY
start_private_pulse

port=$((20000 + RANDOM % 20000))
"$build/tools/arena_double/arena_double" --port "$port" --tempo 120 </dev/null >/dev/null 2>&1 &
pids+=($!)
sleep 0.3
"$build/bench/engine_live_probe" "127.0.0.1:$port" "$secs" "Monitor of OstinelSink" all "$targets"
