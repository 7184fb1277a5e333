#!/usr/bin/env bash
# Ostinel's causal beat grid (--test --beats) against aubio's beat tracker (Debian aubio-tools,
# installed by install-deps.sh --bench) on the generated beat material, scored alike.
# Usage: beat_vs_aubio.sh [build dir]
set -euo pipefail
build=${1:-build/release}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/tools/beat_material/ostinel_beat_material" "$dir" >/dev/null
printf '%-16s %-46s %s\n' material ostinel aubiotrack
for wav in "$dir"/*_44k.wav; do
  name=$(basename "$wav" .wav)
  truth="$dir/$name.beats.txt"
  "$build/app/ostinel" --test "$wav" --beats "$dir/$name.ostinel.txt" >/dev/null
  aubiotrack -i "$wav" > "$dir/$name.aubio.txt" 2>/dev/null
  printf '%-16s %-46s %s\n' "$name" "$(python3 bench/score_beats.py "$truth" "$dir/$name.ostinel.txt")" \
    "$(python3 bench/score_beats.py "$truth" "$dir/$name.aubio.txt")"
done
