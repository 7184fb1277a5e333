#!/usr/bin/env python3
"""Summary and per-track table of beat trackers run over the beat-tracking development set.

Usage: beatset_table.py --set SETDIR --results RESDIR NAME...
Reads RESDIR/NAME/scores.tsv (the kit's score.py), RESDIR/NAME/offbeat.txt (the kit's offbeat.py)
and RESDIR/NAME/*.beats; the first NAMEs are the trackers looked at (their time to lock and CPU
time per file are printed), the others are reference trackers (F and AMLt only).

Downbeat F (dbF): the kit's score.py's, over the tracks whose annotation numbers the bars, per
track and in total (the mean over those tracks); beside it the same beats with the first beat taken
as the 1 and every fourth after it (what the bar was before it was found from the music), scored
the same way (+-70 ms, each annotated 1 matched at most once).

Time to lock: from the first annotated beat to the first of four consecutive annotated beats each
matched by a beat of the tracker within +-70 ms, seconds; '-' when that never happens (counted as
the track's length in the median).
"""
import argparse
import csv
import os
import statistics
import sys

WINDOW_SEC = 0.070
LOCK_BEATS = 4


def read_times(path):
    out = []
    try:
        with open(path) as f:
            for line in f:
                fields = line.replace(',', ' ').split()
                try:
                    out.append(float(fields[0]))
                except (ValueError, IndexError):
                    pass
    except OSError:
        pass
    return sorted(out)


def read_places(path):
    """(time, place) of each line that has both, sorted by time."""
    out = []
    try:
        with open(path) as f:
            for line in f:
                fields = line.replace(',', ' ').split()
                try:
                    out.append((float(fields[0]), int(fields[1])))
                except (ValueError, IndexError):
                    pass
    except OSError:
        pass
    return sorted(out)


def f_measure(ref, est):
    """F-measure of event times est against ref within +-WINDOW_SEC, each matched at most once."""
    if not ref or not est:
        return 0.0
    import bisect
    used = set()
    hits = 0
    for t in est:
        k = bisect.bisect_left(ref, t - WINDOW_SEC)
        while k < len(ref) and ref[k] <= t + WINDOW_SEC:
            if k not in used:
                used.add(k)
                hits += 1
                break
            k += 1
    if hits == 0:
        return 0.0
    p, r = hits / len(est), hits / len(ref)
    return 2 * p * r / (p + r)


def first_beat_ones(path):
    """The 1s had the first beat been the 1: every fourth beat from the first."""
    beats = [t for t, _ in read_places(path)]
    return beats[::4]


def lock_time(ref, est):
    """Seconds from ref[0] to the first of LOCK_BEATS consecutive matched reference beats."""
    if not ref:
        return None
    import bisect
    run = 0
    for i, t in enumerate(ref):
        k = bisect.bisect_left(est, t - WINDOW_SEC)
        hit = k < len(est) and est[k] <= t + WINDOW_SEC
        run = run + 1 if hit else 0
        if run == LOCK_BEATS:
            return ref[i - LOCK_BEATS + 1] - ref[0]
    return None


def read_scores(path):
    rows = {}
    try:
        with open(path) as f:
            for r in csv.DictReader(f, delimiter='\t'):
                rows[r['track']] = r
    except OSError:
        pass
    return rows


def read_offbeat(path):
    """Per track: (off-beat windows, all windows); and the OFFBEAT summary line."""
    per, summary = {}, ''
    try:
        with open(path) as f:
            for line in f:
                w = line.split()
                if line.startswith('OFFBEAT'):
                    summary = line.strip()
                elif len(w) == 9 and w[1] == 'on':
                    counts = [int(w[i]) for i in (2, 4, 6, 8)]
                    per[w[0]] = (counts[1], sum(counts))
    except OSError:
        pass
    return per, summary


def read_times_tsv(path):
    cpu, audio = 0.0, 0.0
    n = 0
    try:
        with open(path) as f:
            for r in csv.DictReader(f, delimiter='\t'):
                cpu += float(r['cpu_s'])
                audio += float(r['audio_s'])
                n += 1
    except (OSError, ValueError, KeyError):
        pass
    return cpu, audio, n


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--set', required=True)
    ap.add_argument('--results', required=True)
    ap.add_argument('--looked-at', type=int, default=1, help='how many of the NAMEs are the trackers looked at')
    ap.add_argument('names', nargs='+')
    a = ap.parse_args()
    tracks = []
    with open(os.path.join(a.set, 'INDEX.tsv')) as f:
        for r in csv.DictReader(f, delimiter='\t'):
            tracks.append(r['name'])
    mine = a.names[:a.looked_at]
    peers = a.names[a.looked_at:]
    scores = {n: read_scores(os.path.join(a.results, n, 'scores.tsv')) for n in a.names}
    off = {n: read_offbeat(os.path.join(a.results, n, 'offbeat.txt')) for n in mine}
    locks = {}
    for n in mine:
        locks[n] = {}
        for t in tracks:
            ref = read_times(os.path.join(a.set, t + '.beats'))
            est = read_times(os.path.join(a.results, n, t + '.beats'))
            locks[n][t] = (lock_time(ref, est), (ref[-1] - ref[0]) if ref else 0.0)

    print('## Summary\n')
    print('| tracker | F | AMLt | med\\|err\\| ms | signed ms | off-beat windows | tracks with off-beat '
          '| median lock s | never locked | CPU s per file |')
    print('|---|---|---|---|---|---|---|---|---|---|')
    for n in a.names:
        s = scores[n].get('all (mean)', {})
        f, aml = s.get('F', '-'), s.get('AMLt', '-')
        err, signed = s.get('med|err|ms', '-'), s.get('med_err_ms', '-')
        if n in mine:
            per, _ = off[n]
            o = sum(v[0] for v in per.values())
            w = sum(v[1] for v in per.values()) or 1
            with_off = sum(1 for v in per.values() if v[0] > 0)
            lk = [v[0] if v[0] is not None else v[1] for v in locks[n].values()]
            never = sum(1 for v in locks[n].values() if v[0] is None)
            cpu, _, files = read_times_tsv(os.path.join(a.results, n, 'time.tsv'))
            print(f'| {n} | {f} | {aml} | {err} | {signed} | {100 * o / w:.1f} % | {with_off}/{len(per)} '
                  f'| {statistics.median(lk):.1f} | {never} | {cpu / max(files, 1):.3f} |')
        else:
            print(f'| {n} | {f} | {aml} | {err} | {signed} | - | - | - | - | - |')

    print('\n## Per track (F, AMLt, signed error ms, off-beat windows, time to lock s)\n')
    head = ['track']
    for n in mine:
        head += [f'{n} F', 'AMLt', 'signed', 'off-beat', 'lock']
    for n in peers:
        head += [f'{n} F (AMLt)']
    print('| ' + ' | '.join(head) + ' |')
    print('|' + '---|' * len(head))
    for t in tracks:
        row = [t]
        for n in mine:
            s = scores[n].get(t, {})
            o = off[n][0].get(t)
            lk = locks[n][t][0]
            row += [s.get('F', '-'), s.get('AMLt', '-'), s.get('med_err_ms', '-'),
                    f'{o[0]}/{o[1]}' if o else '-', f'{lk:.1f}' if lk is not None else '-']
        for n in peers:
            s = scores[n].get(t, {})
            row += [f"{s.get('F', '-')} ({s.get('AMLt', '-')})"]
        print('| ' + ' | '.join(row) + ' |')
    bars = [t for t in tracks if any(p for _, p in read_places(os.path.join(a.set, t + '.beats')))]
    if bars:
        print(f'\n## Downbeat F over the {len(bars)} tracks with bars (dbF; first beat as the 1)\n')
        head = ['track']
        for n in mine:
            head += [f'{n} dbF', 'first beat as the 1']
        print('| ' + ' | '.join(head) + ' |')
        print('|' + '---|' * len(head))
        totals = {n: ([], []) for n in mine}
        for t in bars + ['all (mean)']:
            row = [t]
            for n in mine:
                found, first = totals[n]
                if t == 'all (mean)':
                    db = f'{statistics.mean(found):.3f}' if found else '-'
                    fb = f'{statistics.mean(first):.3f}' if first else '-'
                else:
                    ref = [x for x, p in read_places(os.path.join(a.set, t + '.beats')) if p == 1]
                    db = scores[n].get(t, {}).get('dbF', '-')
                    if db not in ('-', None, ''):
                        found.append(float(db))
                    first.append(f_measure(ref, first_beat_ones(os.path.join(a.results, n, t + '.beats'))))
                    fb = f'{first[-1]:.3f}'
                row += [db, fb]
            print('| ' + ' | '.join(row) + ' |')
    for n in mine:
        summary = off[n][1]
        if summary:
            print(f'\n{n}: {summary}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
