#!/usr/bin/env bash
# OSC output CPU against the number of targets (goal: 100 targets under 1.5 % of a core).
# Usage: osc_targets.sh [build dir] [seconds per run]
set -euo pipefail
build=${1:-build/release}
seconds=${2:-10}
for n in 1 10 100 256; do
  "$build/bench/osc_cpu_probe" "$n" "$seconds"
done
