#!/usr/bin/env bash
# Real-time factor and peak memory of `ostinel --test` beside a decode-only pass of the same file.
# Usage: bench/offline_rtf.sh [build dir, default build/release]
# Needs the ffmpeg tool and /usr/bin/time (Debian packages ffmpeg and time).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
ostinel=$build/app/ostinel
decode=$build/bench/ostinel_decode_bench
demo=$build/tools/demo_track/ostinel_demo_track
for f in "$ostinel" "$decode" "$demo"; do
  [ -x "$f" ] || { echo "missing $f: build it first (bash scripts/build.sh release)" >&2; exit 2; }
done
command -v ffmpeg >/dev/null || { echo "needs the ffmpeg tool" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$demo" "$work/demo.wav"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# 10 minutes and 2 hours of the demo groove, 44.1 kHz stereo (the copy on the right is inverted).
ff -stream_loop -1 -i "$work/demo.wav" -t 600 -af "pan=stereo|c0=c0|c1=-1*c0" -c:a pcm_s16le "$work/10min.wav"
ff -i "$work/10min.wav" -c:a libmp3lame -b:a 192k "$work/10min.mp3"
ff -stream_loop -1 -i "$work/10min.mp3" -t 7200 -c copy "$work/2h.mp3"
ff -stream_loop -1 -i "$work/10min.wav" -t 7200 -c copy -rf64 auto "$work/2h.wav"

# Prints: label, audio seconds, CPU seconds, real-time factor, peak RSS.
measure() {
  local label=$1 seconds=$2; shift 2
  /usr/bin/time -f "%U %S %M" -o "$work/time.txt" "$@" >/dev/null
  read -r user sys rss <"$work/time.txt"
  awk -v l="$label" -v a="$seconds" -v u="$user" -v s="$sys" -v r="$rss" 'BEGIN {
    c = u + s; if (c < 0.01) c = 0.01;
    printf "%-28s %7.0f s audio  %7.2f s CPU  %8.0fx real time  %6.1f MiB peak\n", l, a, c, a / c, r / 1024 }'
}
echo "ostinel --test, and decoding alone (channel 0, no analysis):"
for f in 10min.wav 10min.mp3 2h.wav 2h.mp3; do
  secs=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/$f")
  measure "decode only  $f" "$secs" "$decode" "$work/$f"
  measure "ostinel --test $f" "$secs" "$ostinel" --test "$work/$f"
done
