#!/usr/bin/env bash
# Checks the booth box from outside, with the real program: OSC alone (no Arena, no Link) sends the tempo and
# the beat; a file with the music on the right channel only is followed with --channel 2 and
# --channel mix, and a plain run says which channel has the signal; silence on the input brings
# "no signal" within 10 s (a private PulseAudio's null sink with nothing playing, then music); the
# window's snapshot is at most 720 px tall; the headless package needs no Qt GUI and the window's
# package holds the window; --qr's code decodes to the printed address with its token.
# One PASS/FAIL line per check; the exit status is 1 when one fails. Everything runs in a network
# namespace with loopback alone. The packages are those in build/package (scripts/package.sh makes
# them when they are missing).
# Needs unshare, ip, pulseaudio, paplay, ffmpeg, liblo-tools, xvfb-run, zbar-tools and python3.
# Usage: scripts/try-booth.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/private-pulse.sh"
if [ "${1:-}" != "--in-namespace" ]; then
  if [ "$(id -u)" = 0 ]; then exec unshare --net --fork bash "$0" --in-namespace "$@"; fi
  exec unshare --user --map-root-user --net --fork bash "$0" --in-namespace "$@"
fi
shift
ip link set lo up
build=$(cd "${1:-$root/build/release}" && pwd)
ostinel=$build/app/ostinel
tmp=$(mktemp -d)
pids=()
trap stop_started EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config

failures=0
result() {  # result NAME OK DETAIL
  if [ "$2" = 1 ]; then echo "PASS $1: $3"; else echo "FAIL $1: $3"; failures=$((failures + 1)); fi
}
# Waits up to $2 seconds for the extended regex $1 in the run's output; prints the seconds it took.
wait_for() {
  local began=$SECONDS
  for _ in $(seq $(($2 * 10))); do
    if grep -qE -- "$1" "$tmp/run.out" "$tmp/run.err" 2>/dev/null; then
      echo $((SECONDS - began))
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The demo track ends on 128 BPM; the right-channel copy has silence on the left.
"$build/tools/demo_track/ostinel_demo_track" "$tmp/demo.wav" >/dev/null
ffmpeg -v error -y -i "$tmp/demo.wav" -af "pan=stereo|c0=0*c0|c1=c0" "$tmp/right.wav"
ffmpeg -v error -y -i "$tmp/demo.wav" -ac 2 "$tmp/both.wav"

# --- the channel, offline
for channel in 2 mix; do
  if "$ostinel" --test "$tmp/right.wav" --channel "$channel" > "$tmp/test-$channel.log" 2>&1; then
    last=$(grep -oE '[0-9]+\.[0-9]+ BPM|LOCKED +[0-9.]+' "$tmp/test-$channel.log" | tail -n 1 | grep -oE '[0-9]+\.[0-9]+' || true)
    ok=$(awk -v b="${last:-0}" 'BEGIN { print (b >= 127.5 && b <= 128.5) ? 1 : 0 }')
    result "right channel, --test --channel $channel" "$ok" "ends at ${last:-no tempo} BPM (128 played)"
  else
    result "right channel, --test --channel $channel" 0 "exit status $?: $(tail -n 2 "$tmp/test-$channel.log")"
  fi
done
warning="channel 1 is silent; channel 2 has signal (--channel 2 or --channel mix)"
"$ostinel" --test "$tmp/right.wav" > "$tmp/test-plain.out" 2> "$tmp/test-plain.err" || true
if grep -qF "$warning" "$tmp/test-plain.err"; then
  result "silent channel, --test" 1 "stderr says \"$warning\""
else
  result "silent channel, --test" 0 "stderr: $(head -c 300 "$tmp/test-plain.err")"
fi

# --- live: OSC alone, silence, the right channel, then both
start_pulse_daemon
pactl set-default-source ci.monitor
osc=$((30000 + RANDOM % 10000))
oscdump -L "$osc" > "$tmp/osc.txt" 2>/dev/null &
pids+=($!)
sleep 0.3
"$ostinel" --listen --host "" --no-link --osc "127.0.0.1:$osc" --device "Monitor of OstinelSink" > "$tmp/run.out" 2> "$tmp/run.err" &
app=$!
pids+=("$app")
if took=$(wait_for "no signal" 10); then
  result "no signal" 1 "said after ${took} s of silence"
else
  result "no signal" 0 "nothing said in 10 s of silence"
fi
(while true; do paplay --device=ci "$tmp/right.wav" 2>/dev/null || exit 0; done) &
player=$!
pids+=("$player")
if took=$(wait_for "channel 1 is silent; channel 2 has signal \(--channel 2 or --channel mix\)" 15); then
  result "silent channel, --listen" 1 "said ${took} s after the right channel began"
else
  result "silent channel, --listen" 0 "not said in 15 s of music on the right channel"
fi
kill "$player" 2>/dev/null || true
wait "$player" 2>/dev/null || true
(while true; do paplay --device=ci "$tmp/both.wav" 2>/dev/null || exit 0; done) &
pids+=($!)
if took=$(wait_for "signal back" 10); then
  result "signal back" 1 "said ${took} s after the music on both channels began"
else
  result "signal back" 0 "not said in 10 s of music on both channels"
fi
sent=0
for _ in $(seq 300); do
  if grep -q "/ostinel/bpm" "$tmp/osc.txt" && grep -q "/ostinel/beat" "$tmp/osc.txt"; then
    sent=1
    break
  fi
  sleep 0.1
done
sleep 4  # a few beats more to count
if kill -0 "$app" 2>/dev/null; then alive="running"; else alive="ended early"; fi
outputs=$(grep -oE 'arena=[^ ]* link=[^ ]*' "$tmp/run.out" | head -n 1 || true)
result "OSC alone" "$sent" "--host \"\" --no-link --osc 127.0.0.1:$osc ($outputs, $alive): $(grep -c /ostinel/bpm "$tmp/osc.txt" || true) /ostinel/bpm, $(grep -c /ostinel/beat "$tmp/osc.txt" || true) /ostinel/beat"
kill -INT "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true

# --- --qr: the code on stderr, drawn into a picture and decoded
web=$((40000 + RANDOM % 10000))
"$ostinel" --listen --host "" --osc "127.0.0.1:$osc" --web "127.0.0.1:$web" --qr --device "Monitor of OstinelSink" \
  > "$tmp/qr.out" 2> "$tmp/qr.err" &
app=$!
pids+=("$app")
for _ in $(seq 100); do grep -q "Remote page:" "$tmp/qr.err" && break; sleep 0.1; done
sleep 0.5
kill -INT "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
address=$(sed -n 's/^Remote page: //p' "$tmp/qr.err" | head -n 1)
python3 - "$tmp/qr.err" "$tmp/qr.png" <<'PY'
import struct, sys, zlib
# The half blocks draw the light modules: upper, lower, both or none of a cell's two rows.
rows = []
for line in open(sys.argv[1], encoding="utf-8"):
    line = line.rstrip("\n")
    if not line or any(c not in " \u2580\u2584\u2588" for c in line):
        continue
    rows.append([c in "\u2580\u2588" for c in line])
    rows.append([c in "\u2584\u2588" for c in line])
width = max((len(r) for r in rows), default=0)
scale, quiet = 8, 4
size_w, size_h = (width + 2 * quiet) * scale, (len(rows) + 2 * quiet) * scale
raw = bytearray()
for y in range(size_h):
    raw.append(0)
    r = (y // scale) - quiet
    for x in range(size_w):
        c = (x // scale) - quiet
        light = not (0 <= r < len(rows) and 0 <= c < width) or (c < len(rows[r]) and rows[r][c])
        raw.append(255 if light else 0)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size_w, size_h, 8, 0, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
PY
decoded=$(zbarimg -q --raw "$tmp/qr.png" 2>/dev/null || true)
if [ -n "$address" ] && [ "$decoded" = "$address" ] && grep -q "token=" <<<"$address"; then
  result "--qr" 1 "decodes to the printed address $address"
else
  result "--qr" 0 "printed \"$address\", decoded \"$decoded\""
fi

# --- the window's snapshot: its size in points as the program prints it, and the picture at that
# size (a scale of 1)
if shot=$(xvfb-run -a "$ostinel" --snapshot "$tmp/shot.png" --demo 2>&1) && [ -f "$tmp/shot.png" ]; then
  read -r w h < <(sed -nE 's/^snapshot: .* \(([0-9]+)\.0, ([0-9]+)\.0\)$/\1 \2/p' <<<"$shot")
  read -r pw ph < <(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$tmp/shot.png")
  ok=0
  [ -n "${h:-}" ] && [ "$h" -le 720 ] && [ "$w" -le 1280 ] && [ "$pw" = "$w" ] && [ "$ph" = "$h" ] && ok=1
  result "--snapshot --demo" "$ok" "the window ${w:-?}x${h:-?} points, the picture ${pw}x$ph px"
else
  result "--snapshot --demo" 0 "$shot"
fi

# --- the two packages
debs=("$root"/build/package/ostinel_*.deb)
window_debs=("$root"/build/package/ostinel-window_*.deb)
if [ ! -f "${debs[0]}" ] || [ ! -f "${window_debs[0]}" ]; then
  mapfile -t made < <(bash "$root/scripts/package.sh")
  debs=("${made[0]}")
  window_debs=("${made[1]}")
fi
deb=${debs[0]}
window_deb=${window_debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
gui=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//' |
  grep -E '^(libqt6(gui|widgets|opengl|xcbqpa|waylandclient)|libwayland-|libgl1|libegl|libopengl|libxkbcommon)' || true)
[ -z "$gui" ] && ok=1 || ok=0
result "ostinel package" "$ok" "Depends: $depends${gui:+ (display: $(tr '\n' ' ' <<<"$gui"))}"
dpkg-deb -c "$deb" | grep -q "ostinel-window" && inHeadless=1 || inHeadless=0
window=$(dpkg-deb -c "$window_deb" | grep -oE '[^ ]*/ostinel/ostinel-window[^ ]*' | head -n 1 || true)
dpkg-deb -f "$window_deb" Depends | grep -q "ostinel (= " && onHeadless=1 || onHeadless=0
[ -n "$window" ] && [ "$inHeadless" = 0 ] && [ "$onHeadless" = 1 ] && ok=1 || ok=0
result "ostinel-window package" "$ok" "holds ${window:-no window module}; depends on ostinel: $onHeadless; the window in ostinel too: $inHeadless"

[ "$failures" = 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
