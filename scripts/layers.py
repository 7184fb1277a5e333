#!/usr/bin/env python3
"""The house: which folder includes which, lowest layer first.

Prints the include graph between the product's folders as Graphviz text (--dot) or as a short
table, and exits 1 when an include runs back up a layer.
Usage: layers.py [--dot]
"""
import pathlib
import re
import sys
from collections import Counter

# Lowest first: a folder may include its own files and those of the folders before it.
LAYERS = ["common", "analysis", "tracking", "arena", "engine", "remote", "settings", "offline", "ui", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')

root = pathlib.Path(__file__).resolve().parent.parent
edges = Counter()
upward = []
for layer in LAYERS:
    for path in sorted((root / layer).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or m.group(1) not in LAYERS or m.group(1) == layer:
                continue
            edges[(layer, m.group(1))] += 1
            if LAYERS.index(m.group(1)) > LAYERS.index(layer):
                upward.append(f"{path.relative_to(root)}:{number}: {layer}/ includes {m.group(1)}/")

if "--dot" in sys.argv:
    print("digraph house {")
    print("  rankdir=BT; node [shape=box, fontname=Inter];")
    for lower, upper in zip(LAYERS, LAYERS[1:]):
        print(f"  {lower} -> {upper} [style=invis];")
    for (frm, to), n in sorted(edges.items()):
        colour = "red" if LAYERS.index(to) > LAYERS.index(frm) else "black"
        print(f'  {frm} -> {to} [label="{n}", color={colour}, constraint=false];')
    print("}")
else:
    for layer in reversed(LAYERS):
        below = [f"{to} ({n})" for (frm, to), n in sorted(edges.items()) if frm == layer]
        print(f"{layer:9} -> {', '.join(below) if below else '(nothing)'}")
for line in upward:
    print(line, file=sys.stderr)
sys.exit(1 if upward else 0)
