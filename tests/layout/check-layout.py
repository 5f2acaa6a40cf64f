#!/usr/bin/env python3
"""The layout's rules, checked on the sources:
- the relay's HTTP front (src/relay/server) includes nothing of the relay above it;
- no class has its member functions defined across more than two files.
Prints each breach on one line and exits 1 when there is any."""
import collections
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
src = root / "src"
breaches = []

include = re.compile(r'#include "(relay/[^"]+)"')
for path in sorted((src / "relay" / "server").glob("*")):
    for number, line in enumerate(path.read_text().splitlines(), 1):
        found = include.search(line)
        if found and not found.group(1).startswith("relay/server/"):
            breaches.append(f"{path.relative_to(root)}:{number}: the server includes {found.group(1)}")

# A definition starts a line: [return type] Class::member( ... at column 0.
definition = re.compile(r"^(?:[\w:<>,*&\s]+?\s)?([A-Z]\w*)::(~?\w+)\s*\(")
files = collections.defaultdict(set)
for path in src.rglob("*.cpp"):
    for line in path.read_text().splitlines():
        if line[:1] in (" ", "\t", "/", "#", "}"):
            continue
        match = definition.match(line)
        if match:
            files[match.group(1)].add(str(path.relative_to(root)))
for name, where in sorted(files.items()):
    if len(where) > 2:
        breaches.append(f"class {name} is defined across {len(where)} files: {', '.join(sorted(where))}")

for breach in breaches:
    print(breach)
sys.exit(1 if breaches else 0)
