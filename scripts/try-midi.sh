#!/usr/bin/env bash
# Checks the MIDI clock from outside, live, on music made here with ffmpeg (kick on every beat,
# snare on 2 and 4, hats and a pad at 126 BPM). A private PulseAudio plays it into a null sink; a
# private jackd (dummy backend) carries the clock; JACK's own jack_midi_dump records every message
# with its frame; the Arena test double stands in for Arena; the real program listens headless to the monitor with `--midi midi-monitor:input`.
# It prints the messages seen, the clocks between beats, the clock spacing in frames, the tempo
# the clock carries against the headless log's, and the spread of each beat's first clock against
# the file's own beat grid (the playback latency is one constant). With a second argument, the
# jackd is stopped and started again halfway through; with "pipewire", a private PipeWire serves both
# the sound (pipewire-pulse) and JACK (pw-jack) instead; with "half", /ostinel/half goes to the run's
# OSC in halfway through, and the clock after its last Start is judged at half the tempo; with "stall",
# the jackd is stopped (SIGSTOP, as a stalled driver does) halfway through for STALL_SECS (10) and
# continued, and the clock after its return is judged: the most clocks in a period, and the spacing
# and tempo from 2 s after it.
# Usage: scripts/try-midi.sh [BUILD_DIR] [SECONDS] [restart|pipewire|half|stall]
set -euo pipefail
. "$(dirname "$0")/lib/private-pulse.sh"
build=$(cd "${1:-build/release}" && pwd)
secs=${2:-60}
mode=${3:-}
rate=48000

tmp=$(mktemp -d)
pids=()
cleanup() { if [ -n "${KEEP:-}" ]; then echo "kept $tmp"; tmp=/nonexistent; fi; stop_started; }
trap cleanup EXIT

export XDG_RUNTIME_DIR=$tmp PULSE_SERVER=unix:$tmp/pulse/native PULSE_CLIENTCONFIG=$tmp/client.conf HOME=$tmp
export XDG_CONFIG_HOME=$tmp/.config JACK_DEFAULT_SERVER=try-midi-$$ JACK_NO_START_SERVER=1
: > "$tmp/client.conf"
jackRun=()
if [ "$mode" = pipewire ]; then
  export PIPEWIRE_RUNTIME_DIR=$tmp XDG_STATE_HOME=$tmp/state DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/bus
  unset JACK_DEFAULT_SERVER
  jackRun=(pw-jack)
  dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$tmp/bus" ] && break; sleep 0.05; done
  pipewire >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$tmp/pipewire-0" ] && break; sleep 0.05; done
  wireplumber >/dev/null 2>&1 &
  pids+=($!)
  pipewire-pulse >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl load-module module-null-sink sink_name=ci rate=48000 channels=2 \
    sink_properties=device.description=OstinelSink >/dev/null
else
  start_pulse_daemon
fi

startJack() {
  if [ "$mode" = pipewire ]; then
    pw-jack jack_midi_dump -a >> "$tmp/dump.txt" 2>/dev/null &
    dump=$!
    pids+=($dump)
    sleep 1
    return
  fi
  jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r $rate -p 1024 >> "$tmp/jackd.txt" 2>&1 &
  jack=$!
  pids+=($jack)
  jack_wait -w -t 10 >/dev/null
  jack_midi_dump -a >> "$tmp/dump.txt" 2>/dev/null &
  dump=$!
  pids+=($dump)
}
startJack

period=0.476190476  # 126 BPM
drums="0.6*sin(2*PI*(45+150*exp(-mod(t\,$period)*40))*mod(t\,$period))*exp(-mod(t\,$period)*9)"
drums+="+0.3*(2*random(0)-1)*exp(-mod(t+$period\,2*$period)*25)+0.1*(2*random(1)-1)*exp(-mod(t+$period/2\,$period)*80)"
pad="0.05*sin(2*PI*220*t)+0.05*sin(2*PI*277.2*t)"
ffmpeg -v error -y -f lavfi -i "aevalsrc=exprs='$drums+$pad':s=48000:d=$secs" -ac 2 "$tmp/music.wav"

start_arena_double

paplay --device=ci "$tmp/music.wav" 2>/dev/null &  # it complains when the daemon goes first at the end
play=$!
pids+=($play)
oscIn=()
[ "$mode" = half ] && oscIn=(--osc-in "127.0.0.1:$((arenaPort + 1))")
${jackRun[@]+"${jackRun[@]}"} "$build/app/ostinel" --listen --no-link --host "127.0.0.1:$arenaPort" --device "Monitor of OstinelSink" --midi midi-monitor:input \
  --glide 2 --confirm 4 ${oscIn[@]+"${oscIn[@]}"} > "$tmp/log.txt" 2> "$tmp/err.txt" &
app=$!
pids+=($app)
if [ "$mode" = restart ]; then
  sleep $((secs / 2))
  kill -KILL "$jack"; kill -TERM "$dump" 2>/dev/null || true; wait "$dump" 2>/dev/null || true
  echo "-- jackd killed at $((secs / 2)) s" >> "$tmp/dump.txt"
  sleep 4
  startJack
  echo "-- jackd back" >> "$tmp/dump.txt"
fi
if [ "$mode" = stall ]; then
  sleep $((secs / 2))
  kill -STOP "$jack"
  sleep "${STALL_SECS:-10}"
  kill -CONT "$jack"
fi
if [ "$mode" = half ]; then
  sleep $((secs / 2))
  oscsend 127.0.0.1 $((arenaPort + 1)) /ostinel/half
fi
wait "$play" || true
kill -TERM "$app" 2>/dev/null || true; wait "$app" || true
sleep 0.5
kill -TERM "$dump" 2>/dev/null || true; wait "$dump" 2>/dev/null || true  # it writes its buffer out as it ends

echo "== headless log (stdout, then stderr)"; cat "$tmp/log.txt" "$tmp/err.txt"
python3 - "$tmp/dump.txt" "$tmp/log.txt" "$period" "$rate" "$mode" <<'PY'
import re, sys, statistics as st
period, rate, half, stall = float(sys.argv[3]), float(sys.argv[4]), sys.argv[5] == "half", sys.argv[5] == "stall"
runs, run = [], []
for line in open(sys.argv[1]):
    if line.startswith("--"):
        runs.append(run); run = []; print(line.strip()); continue
    m = re.match(r"\s*(\d+):\s*((?:[0-9a-f]{2}\s*)+)$", line.strip() + " ")
    if m: run.append((int(m.group(1)), m.group(2).split()))
runs.append(run)
log = [float(m.group(1)) for m in re.finditer(r"(\d+\.\d+) BPM", open(sys.argv[2]).read())]
def q(xs, p): xs = sorted(xs); return xs[min(len(xs) - 1, int(p * len(xs)))]
for n, ev in enumerate(runs):
    if not ev: continue
    kinds = {}
    for _, b in ev: kinds[b[0]] = kinds.get(b[0], 0) + 1
    print(f"server {n + 1}: messages by status byte: {kinds}")
    starts = [i for i, (_, b) in enumerate(ev) if b[0] == "fa"]
    if not starts: print("  no Start"); continue
    clocks = [f for f, b in ev[starts[0]:] if b[0] == "f8"]
    if stall:  # the frame counter stands still with the server: its return is the Stop that places the clock again
        stops = [f for f, b in ev if b[0] == "fc"]
        print("  Start, Stop and Song Position at frames: " + ", ".join(f"{b[0]} {f}" for f, b in ev if b[0] in ("fa", "fc", "f2")))
        per = {}
        for f in clocks: per[f // 1024] = per.get(f // 1024, 0) + 1
        print(f"  most clocks in a period of 1024 frames: {max(per.values())} (the tempo fills one with {1024 / (period / 24 * rate):.2f})")
        if len(stops) < 2: print("  no Stop after the return"); continue
        back = stops[0]
        clocks = [f for f in clocks if f >= back + 2 * rate]
        print(f"  from 2 s after the return (frame {back}):")
    if half:  # from the first clock at half the tempo (after a Start again, if the clock was placed again)
        print("  Start, Stop and Song Position at frames: " + ", ".join(f"{b[0]} {f}" for f, b in ev if b[0] in ("fa", "fc", "f2")))
        slow = next(i for i, (a, b) in enumerate(zip(clocks, clocks[1:])) if b - a > 1.4 * period / 24 * rate)
        print(f"  half time from frame {clocks[slow]}")
        later = [i for i, (f, b) in enumerate(ev) if b[0] == "fa" and f >= clocks[slow]]
        clocks = [f for f, b in ev[later[0]:] if b[0] == "f8"] if later else clocks[slow:]
        if later: starts = later
        period *= 2
    gaps = [b - a for a, b in zip(clocks, clocks[1:])]
    print(f"  Start at frame {ev[starts[0]][0]}; {len(clocks)} clocks after it; spacing min {min(gaps)} max {max(gaps)} frames "
          f"({60 / period:.0f} BPM is {period / 24 * rate:.2f})")
    firsts = clocks[::24]
    bpm8 = [8 * 60 * rate / (b - a) for a, b in zip(firsts, firsts[8:])]
    if bpm8: print(f"  tempo over 8 beats: {min(bpm8):.3f}-{max(bpm8):.3f} BPM; headless log's last tempo {log[-1] if log else '?'}")
    ph = [(f / rate) % period for f in firsts]
    ref = st.median(ph)
    dev = [abs(((p - ref + period / 2) % period) - period / 2) for p in ph]
    print(f"  each beat's first clock against the file's grid (one constant taken out): median {st.median(dev)*1000:.2f} ms, "
          f"p95 {q(dev, .95)*1000:.2f} ms, over {len(firsts)} beats; the first ten: "
          + " ".join(f"{d*1000:.1f}" for d in dev[:10]))
PY
