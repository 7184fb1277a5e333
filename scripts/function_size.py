#!/usr/bin/env python3
"""The product's functions stay short: lists those over the limit and exits 1 when there is one.

Lengths are pmccabe's (lines from the function's first to its last). Usage: function_size.py [--top N]
"""
import pathlib
import subprocess
import sys

MAX_LINES = 90
# The product's folders (tools, benchmarks and tests are not the product).
FOLDERS = ["common", "analysis", "tracking", "arena", "engine", "remote", "settings", "offline", "ui", "app"]

root = pathlib.Path(__file__).resolve().parent.parent
files = sorted(str(p.relative_to(root)) for f in FOLDERS for p in (root / f).rglob("*") if p.suffix in (".h", ".cpp"))
out = subprocess.run(["pmccabe", *files], cwd=root, capture_output=True, text=True, check=True).stdout
rows = []
for line in out.splitlines():
    fields = line.split("\t")
    if len(fields) >= 6:
        rows.append((int(fields[4]), fields[5]))
rows.sort(reverse=True)
top = int(sys.argv[sys.argv.index("--top") + 1]) if "--top" in sys.argv else 0
for lines, where in rows[:top]:
    print(f"{lines:4d}  {where}")
long = [(lines, where) for lines, where in rows if lines > MAX_LINES]
for lines, where in long:
    print(f"{where}: {lines} lines, over {MAX_LINES}", file=sys.stderr)
sys.exit(1 if long else 0)
