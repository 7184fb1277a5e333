#!/usr/bin/env bash
# The quick start: installs what the build needs, builds the release, writes the demo track and
# runs Ostinel's offline test over it (tempo 124, a breakdown, then 128 BPM).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release

demo=build/release/demo.wav
build/release/tools/demo_track/ostinel_demo_track "$demo"
echo "ostinel --test $demo"
build/release/app/ostinel --test "$demo"

# The live window opens here once it is part of the build and a display is there.
