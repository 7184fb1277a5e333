#!/usr/bin/env bash
# The quick start: installs what the build needs, builds the release and opens Ostinel's window.
# Without a display it writes the demo track and runs the offline test over it instead (tempo 124,
# a breakdown, then 128 BPM). Arguments go to the window (for example --autostart).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/app/ostinel "$@"
fi
echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset), so no window: running the offline demo instead"

demo=build/release/demo.wav
build/release/tools/demo_track/ostinel_demo_track "$demo"
echo "ostinel --test $demo"
build/release/app/ostinel --test "$demo"
