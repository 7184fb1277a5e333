#!/usr/bin/env bash
# Link's phase against music heard through a private sound server, inside a new network namespace
# with loopback alone (Link multicasts on every interface that is up: never run it outside one).
# Usage: bench/link_phase.sh [BUILD_DIR] [SECONDS] [BPM] [LINK_OFFSET_MS]   (target: link_phase_probe)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
exec unshare --net --fork sh -c 'ip link set lo up && exec "$0" "$1" "$2" "$3"' "$build/bench/link_phase_probe" \
  "${2:-60}" "${3:-124}" "${4:-0}"
