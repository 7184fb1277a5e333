#!/usr/bin/env bash
# Runs the real program live (window on a virtual display, private PulseAudio playing the demo track)
# against the arena_double process, and makes the double stall, drop and err while it runs.
# Screenshots of the window after each step go to OUT_DIR, with the double's log and answers.
# Needs Xvfb and ImageMagick's import. Usage: scripts/try-arena-faults.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
. "$(dirname "$0")/lib/private-pulse.sh"
build=$(cd "${1:-build/release}" && pwd)
out=$(mkdir -p "${2:-/tmp/arena-faults}" && cd "${2:-/tmp/arena-faults}" && pwd)
tmp=$(mktemp -d)
pids=()
cleanup() {
  exec 3>&- || true
  stop_started
}
trap cleanup EXIT

export HOME=$tmp
start_private_pulse

port=$((20000 + RANDOM % 20000))
mkfifo "$tmp/double.in"
"$build/tools/arena_double/arena_double" --port "$port" --tempo 120 --log <"$tmp/double.in" >"$out/double.out" 2>"$out/double.log" &
pids+=($!)
exec 3>"$tmp/double.in"
sleep 0.3
mkdir -p "$tmp/.config/ostinel"
printf '[General]\nhost=127.0.0.1:%s\n' "$port" > "$tmp/.config/ostinel/ostinel.conf"

Xvfb -displayfd 4 -screen 0 800x900x24 4>"$tmp/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$tmp/display")
"$build/app/ostinel" --autostart >"$out/ostinel.log" 2>&1 &
app=$!
pids+=($app)

shot() { sleep "$1"; import -window root "$out/$2.png"; echo "$(date +%T) $2"; }
say() { echo "$1" >&3; echo "$(date +%T) double: $1"; }
shot 9 01-answering
say stall
shot 2 02-stalled-2s
shot 10 03-stalled-12s
shot 8 04-stalled-20s
say none
shot 6 05-answering-again
say drop
shot 3 06-dropping
say "status 500"
shot 3 07-status-500
say none
shot 3 08-answering
say 126
shot 3 09-hand-change-126
say "unchecked 600"
shot 3 10-out-of-range-reading
say none
kill -0 "$app" && echo "ostinel still running"
