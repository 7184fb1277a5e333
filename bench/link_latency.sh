#!/usr/bin/env bash
# Commit-to-peer latency of the Link output, inside a new network namespace with loopback alone
# (Link multicasts on every interface that is up: never run it outside one).
# Usage: bench/link_latency.sh [BUILD_DIR] [COMMITS]   (target: link_latency_probe)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
exec unshare --net --fork sh -c 'ip link set lo up && exec "$0" "$1"' "$build/bench/link_latency_probe" "${2:-100}"
