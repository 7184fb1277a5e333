#!/usr/bin/env python3
"""Writes a dpkg status file that holds only a bare Debian system: the installed packages that are
essential or of required priority, and what they depend on. apt reads it in place of the real one
(-o Dir::State::status=FILE) to say what a package would bring onto such a system.
Usage: bare-status.py [STATUS] > FILE"""
import re
import sys

path = sys.argv[1] if len(sys.argv) > 1 else "/var/lib/dpkg/status"
stanzas = {}
provides = {}
for text in open(path, encoding="utf-8").read().split("\n\n"):
    fields = dict(re.findall(r"^([A-Za-z-]+): ?(.*(?:\n .*)*)", text, re.M))
    if "Package" not in fields or "install ok installed" not in fields.get("Status", ""):
        continue
    name = fields["Package"]
    stanzas[name] = (text.strip(), fields)
    for p in fields.get("Provides", "").split(","):
        if p.strip():
            provides.setdefault(p.split()[0].split(":")[0], []).append(name)


def installed(name):
    name = name.split(":")[0]
    return [name] if name in stanzas else provides.get(name, [])


wanted = [n for n, (_, f) in stanzas.items() if f.get("Essential") == "yes" or f.get("Priority") == "required"]
kept = set()
while wanted:
    name = wanted.pop()
    if name in kept:
        continue
    kept.add(name)
    fields = stanzas[name][1]
    for field in ("Pre-Depends", "Depends"):
        for clause in fields.get(field, "").replace("\n", " ").split(","):
            for alternative in clause.split("|"):
                found = installed(alternative.strip().split(" ")[0]) if alternative.strip() else []
                if found:
                    wanted.extend(found)
                    break
for name in sorted(kept):
    print(stanzas[name][0] + "\n")
