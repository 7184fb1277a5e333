#!/usr/bin/env bash
# Draws the README's picture: the demo track's offline run, written to docs/demo-plot.png.
# Usage: readme-plot.sh [build kind, default release]. Builds the program and the demo track first.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
bash scripts/build.sh "$kind" ostinel ostinel_demo_track
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"build/$kind/tools/demo_track/ostinel_demo_track" "$work/demo.wav"
mkdir -p docs
"build/$kind/app/ostinel" --test "$work/demo.wav" --plot docs/demo-plot.png >/dev/null
echo "readme-plot.sh: wrote docs/demo-plot.png"
