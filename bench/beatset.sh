#!/usr/bin/env bash
# The beat on the beat-tracking development set (a kit that builds real music with exact beats on
# demand; its audio is never part of this tree): `ostinel --test FILE --beats OUT` on every track,
# with the default range and with `--range auto`, scored beside the kit's reference trackers.
# Prints the summary (F, AMLt, timing error, off-beat windows, time to lock, CPU per file) and the
# per-track table, then the downbeat F (dbF) per track with bars and in total, beside the first beat
# taken as the 1.
#
# The kit's scripts run with the system's Python (they need its numpy and mir_eval).
# Usage: bench/beatset.sh --kit KITDIR --out WORKDIR [--jobs N] [--only default|auto] [BINARY]
#   KITDIR   the kit's scripts (make.sh, run.sh, score.py, offbeat.py)
#   WORKDIR  its work folder, built once with: make.sh --out WORKDIR && peers.sh --out WORKDIR
#   BINARY   default build/release/app/ostinel
set -euo pipefail
cd "$(dirname "$0")/.."
kit="" out="" jobs=4 only="" bin=build/release/app/ostinel
while [ $# -gt 0 ]; do
  case "$1" in
    --kit) kit=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    *) bin=$1; shift ;;
  esac
done
[ -n "$kit" ] && [ -n "$out" ] || { echo "usage: bench/beatset.sh --kit KITDIR --out WORKDIR [BINARY]" >&2; exit 2; }
[ -x "$bin" ] || { echo "missing $bin: build it first (bash scripts/build.sh release)" >&2; exit 2; }
[ -s "$out/set/INDEX.tsv" ] || { echo "no set in $out/set: run the kit's make.sh --out $out" >&2; exit 2; }
for peer in aubio qm-tempotrackv2; do
  [ -s "$out/results/$peer/scores.tsv" ] || { echo "no $peer results: run the kit's peers.sh --out $out" >&2; exit 2; }
done

# One run of the kit per setting; each track's beats, log and scores land in results/NAME/.
run() {
  local name=$1 args=$2
  bash "$kit/run.sh" --out "$out" --jobs "$jobs" --name "$name" --causal causal --args "$args" "$bin" >/dev/null
  /usr/bin/python3 "$kit/offbeat.py" --set "$out/set" "$out/results/$name" > "$out/results/$name/offbeat.txt"
}
names=()
if [ "$only" != auto ]; then run ostinel ""; names+=(ostinel); fi
if [ "$only" != default ]; then run ostinel-auto "--range auto"; names+=(ostinel-auto); fi
python3 bench/beatset_table.py --set "$out/set" --results "$out/results" --looked-at "${#names[@]}" \
  "${names[@]}" aubio qm-tempotrackv2
