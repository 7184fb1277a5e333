#!/usr/bin/env bash
# Checks the booth controls from outside, live: a private PulseAudio plays drum-and-bass-like music
# made here with ffmpeg at 174 BPM into a null sink; the real program listens headless to the monitor
# with `--osc-in`, `--jump 8` and the Arena test double. From outside, over OSC (liblo's oscsend and raw UDP):
# hostile packets first (random bytes, unknown addresses, wrong types, a flood), then /ostinel/half
# once the run follows 174, a minute on at half time, /ostinel/double, four taps, a tempo by
# hand, the range (auto, then fixed) and the bar (manual, then auto). It prints the headless log and the tempo the Arena double was last given after each step.
# Usage: scripts/try-osc-in.sh [BUILD_DIR] [SECONDS_AT_HALF_TIME]
set -euo pipefail
. "$(dirname "$0")/lib/private-pulse.sh"
build=$(cd "${1:-build/release}" && pwd)
halfSecs=${2:-60}

tmp=$(mktemp -d)
pids=()
trap stop_started EXIT

export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config
start_pulse_daemon

secs=$((halfSecs + 70))
period=0.344827586  # 174 BPM
drums="0.6*sin(2*PI*(45+150*exp(-mod(t\,2*$period)*40))*mod(t\,2*$period))*exp(-mod(t\,2*$period)*9)"
drums+="+0.4*(2*random(0)-1)*exp(-mod(t+$period\,2*$period)*25)+0.1*(2*random(1)-1)*exp(-mod(t\,$period/2)*80)"
pad="0.05*sin(2*PI*220*t)+0.05*sin(2*PI*277.2*t)"
ffmpeg -v error -y -f lavfi -i "aevalsrc=exprs='$drums+$pad':s=48000:d=$secs" -ac 2 "$tmp/music.wav"

start_arena_double
oscPort=$((arenaPort + 1))

paplay --device=ci "$tmp/music.wav" 2>/dev/null &  # it complains when the daemon goes first at the end
play=$!
pids+=($play)
"$build/app/ostinel" --listen --no-link --host "127.0.0.1:$arenaPort" --device "Monitor of OstinelSink" \
  --osc-in "127.0.0.1:$oscPort" --glide 2 --confirm 4 --jump 8 > "$tmp/log.txt" 2> "$tmp/err.txt" &
app=$!
pids+=($app)
sleep 2

say() { echo "-- $(date +%T) $*; Arena at $(arena_tempo)"; }
say "hostile packets: random bytes, unknown address, wrong type, a flood of 20000"
python3 - "$oscPort" <<'PY'
import os, socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
to = ("127.0.0.1", int(sys.argv[1]))
def osc(addr, tags=",", args=b""):
    pad = lambda b: b + b"\0" * (4 - len(b) % 4)
    return pad(addr.encode()) + pad(tags.encode()) + args
for _ in range(500): s.sendto(os.urandom(1 + os.urandom(1)[0]), to)
s.sendto(osc("/ostinel/nothing"), to)
s.sendto(osc("/ostinel/bpm", ",s", b"fast\0\0\0\0"), to)
s.sendto(osc("/ostinel/bpm", ",f", struct.pack(">f", float("nan"))), to)
s.sendto(osc("/ostinel/bpm", ",f", struct.pack(">f", 999.0)), to)
s.sendto(b"#bundle\0" + b"\0" * 8 + struct.pack(">i", 1 << 30), to)
for _ in range(20000): s.sendto(osc("/ostinel/tap"), to)
PY
sleep 25
say "music followed; /ostinel/half"
oscsend 127.0.0.1 $oscPort /ostinel/half
sleep 3
say "3 s after half"
sleep $((halfSecs - 3))
say "$halfSecs s at half time; /ostinel/double"
oscsend 127.0.0.1 $oscPort /ostinel/double
sleep 3
say "after double; four taps at 120 BPM"
for _ in 1 2 3 4; do oscsend 127.0.0.1 $oscPort /ostinel/tap; sleep 0.5; done
sleep 1
say "after taps; /ostinel/bpm 140.5 and /ostinel/resync"
oscsend 127.0.0.1 $oscPort /ostinel/bpm f 140.5
oscsend 127.0.0.1 $oscPort /ostinel/resync
sleep 2
say "/ostinel/range auto, then 80, then a range it can't take"
oscsend 127.0.0.1 $oscPort /ostinel/range s auto
sleep 1
oscsend 127.0.0.1 $oscPort /ostinel/range i 80
oscsend 127.0.0.1 $oscPort /ostinel/range s sideways
sleep 2
say "/ostinel/bar manual, then auto, then a bar it can't take"
oscsend 127.0.0.1 $oscPort /ostinel/bar s manual
sleep 1
oscsend 127.0.0.1 $oscPort /ostinel/bar s auto
oscsend 127.0.0.1 $oscPort /ostinel/bar s sideways
sleep 2
say "end"
kill -TERM "$app" 2>/dev/null || true; wait "$app" || true
echo "== headless log (stdout, then stderr)"; cat "$tmp/log.txt" "$tmp/err.txt"
