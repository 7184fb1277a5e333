#!/usr/bin/env python3
"""Scores beat times against the truth the usual way: F-measure with a +-70 ms window, beats in the
first 5 s and after the last true beat not counted, median absolute error of matched beats (ms).
Usage: score_beats.py TRUTH.txt FOUND.txt   (a time in seconds first on each line)
"""
import statistics
import sys

WINDOW_SEC = 0.070
SKIP_SEC = 5.0


def times(path):
    with open(path) as f:
        return [float(line.split()[0]) for line in f if line.strip()]


truth = [t for t in times(sys.argv[1]) if t >= SKIP_SEC]
last = truth[-1] + WINDOW_SEC if truth else 0
found = [t for t in times(sys.argv[2]) if SKIP_SEC <= t <= last]
used = set()
errors = []
for t in truth:
    best = None
    for i, f in enumerate(found):
        if i in used or abs(f - t) > WINDOW_SEC:
            continue
        if best is None or abs(f - t) < abs(found[best] - t):
            best = i
    if best is not None:
        used.add(best)
        errors.append(abs(found[best] - t))
precision = len(errors) / len(found) if found else 0
recall = len(errors) / len(truth) if truth else 0
f = 2 * precision * recall / (precision + recall) if precision + recall else 0
median = 1000 * statistics.median(errors) if errors else float("nan")
print(f"F={f:.3f} median_ms={median:.1f} matched={len(errors)} found={len(found)} truth={len(truth)}")
