# Sourced by the scripts that run the program live: a private PulseAudio daemon with a null sink
# "ci" (described as OstinelSink) whose monitor is the default input, and the demo track playing
# into it in a loop. The caller sets $tmp (a private folder), $build (the build folder) and the
# array pids (what its exit trap stops, with stop_started); this adds the daemon and the player,
# and the Arena double for those that want it.

# Stops every process in pids (a KILL after a second for one that sits out the TERM, as jackd may)
# and removes $tmp: for the caller's exit trap.
stop_started() {
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    for _ in $(seq 20); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$tmp"
}

# The Arena double on a random loopback port, set in arenaPort, once it answers. Its stdin is a FIFO
# this shell holds open so that it keeps running (a pipe from a sleep would make the exit trap's wait
# last as long as the sleep).
start_arena_double() {
  arenaPort=$((20000 + RANDOM % 20000))
  mkfifo "$tmp/arena-double.in"
  "$build/tools/arena_double/arena_double" --port $arenaPort < "$tmp/arena-double.in" > /dev/null 2>&1 &
  pids+=($!)
  exec {arenaDoubleIn}> "$tmp/arena-double.in"
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$arenaPort/" >/dev/null 2>&1 && break; sleep 0.05; done
}

# The tempo the Arena double was last given, or "?".
arena_tempo() {
  curl -s "http://127.0.0.1:$arenaPort/api/v1/composition" | python3 -c \
    'import json,sys; d=json.load(sys.stdin); print(d["tempocontroller"]["tempo"]["value"])' 2>/dev/null || echo "?"
}

# The daemon and its null sink alone, for a caller that plays its own material.
start_pulse_daemon() {
  export XDG_RUNTIME_DIR=$tmp PULSE_SERVER=unix:$tmp/pulse/native PULSE_CLIENTCONFIG=$tmp/client.conf
  : > "$tmp/client.conf"
  HOME=$tmp pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
    --load="module-null-sink sink_name=ci rate=48000 channels=2 sink_properties=device.description=OstinelSink" \
    --load="module-native-protocol-unix auth-anonymous=1" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
}

start_private_pulse() {
  start_pulse_daemon
  pactl set-default-source ci.monitor
  "$build/tools/demo_track/ostinel_demo_track" "$tmp/demo.wav" >/dev/null
  (while true; do paplay --device=ci "$tmp/demo.wav" 2>/dev/null || exit 0; done) &
  pids+=($!)
}
