#!/usr/bin/env bash
# Wall-clock and CPU time of `ostinel --test FILE` against `soundstretch FILE -bpm` (SoundTouch's
# BPM detector) on a 10-minute and a 60-second 44.1 kHz stereo WAV, best of N runs each, taken in
# turns so that both see the same machine load; prints the ratios from this one run.
# Usage: bench/offline_vs_peer.sh [build dir, default build/release] [runs, default 9]
# Needs a built tree (bash scripts/build.sh release); installs the peer and the ffmpeg tool
# through scripts/install-deps.sh --bench.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-9}
ostinel=$build/app/ostinel
demo=$build/tools/demo_track/ostinel_demo_track
for f in "$ostinel" "$demo"; do
  [ -x "$f" ] || { echo "missing $f: build it first (bash scripts/build.sh release)" >&2; exit 2; }
done
bash scripts/install-deps.sh --bench
command -v soundstretch >/dev/null || { echo "needs soundstretch (Debian package soundstretch)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$demo" "$work/demo.wav" >/dev/null
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# The demo groove looped, 16-bit stereo (the right channel inverted).
ff -stream_loop -1 -i "$work/demo.wav" -t 600 -af "pan=stereo|c0=c0|c1=-1*c0" -c:a pcm_s16le "$work/10min.wav"
ff -i "$work/10min.wav" -t 60 -c copy "$work/60s.wav"

# One timed run: appends "label wall user sys" (seconds, to the millisecond) to $work/times.
timed() {
  local label=$1; shift
  local TIMEFORMAT="$label %3R %3U %3S"
  { time "$@" >/dev/null 2>&1; } 2>>"$work/times"
}

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); best of $runs runs each"
printf "%-10s %16s %16s %16s %16s %9s %9s\n" file "ostinel wall" "peer wall" "ostinel CPU" "peer CPU" \
  "wall x" "CPU x"
for f in 10min.wav 60s.wav; do
  : >"$work/times"
  "$ostinel" --test "$work/$f" >/dev/null; soundstretch "$work/$f" -bpm >/dev/null 2>&1  # warm the cache
  for _ in $(seq "$runs"); do
    timed ostinel "$ostinel" --test "$work/$f"
    timed peer soundstretch "$work/$f" -bpm
  done
  awk -v f="$f" '
    { w = $2; c = $3 + $4
      if (!($1 in bw) || w < bw[$1]) bw[$1] = w
      if (!($1 in bc) || c < bc[$1]) bc[$1] = c }
    END {
      ow = bw["ostinel"]; pw = bw["peer"]; oc = bc["ostinel"]; pc = bc["peer"]
      if (ow < 0.001) ow = 0.001; if (oc < 0.001) oc = 0.001
      printf "%-10s %14.3f s %14.3f s %14.3f s %14.3f s %8.2fx %8.2fx\n", f, ow, pw, oc, pc, pw / ow, pc / oc
    }' "$work/times"
done
echo "x = soundstretch time / ostinel time (above 1: ostinel is faster)"
