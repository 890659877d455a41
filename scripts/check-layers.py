#!/usr/bin/env python3
"""Fails when a folder of src/ includes a folder above it in the layer order.

The order is the layers file: one folder per line, lowest first ('#' starts a comment). A folder may include
itself and the folders listed before it. A cycle between folders always holds an include that runs upward, so
this also finds every cycle. Usage: check-layers.py <src folder> <layers file>
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')
SOURCES = {'.cpp', '.hpp', '.h', '.cc', '.inc'}


def read_layers(path):
    layers = []
    for line in pathlib.Path(path).read_text().splitlines():
        name = line.split('#', 1)[0].strip()
        if name:
            layers.append(name)
    return layers


def violations(src, layers):
    rank = {name: i for i, name in enumerate(layers)}
    found = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in rank:
            found.append(f'{folder.relative_to(src.parent)}: folder missing from the layer order')
            continue
        for file in sorted(folder.rglob('*')):
            if file.suffix not in SOURCES or not file.is_file():
                continue
            for number, line in enumerate(file.read_text(errors='replace').splitlines(), 1):
                match = INCLUDE.match(line)
                if not match or match.group(1) not in rank:
                    continue
                target = match.group(1)
                if rank[target] > rank[folder.name]:
                    found.append(f'{file.relative_to(src.parent)}:{number}: {folder.name} includes "{target}/", '
                                 f'which is above it')
    return found


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    src = pathlib.Path(argv[1])
    layers = read_layers(argv[2])
    found = violations(src, layers)
    for line in found:
        print(line)
    if found:
        print(f'{len(found)} break(s) of the layer order in {argv[2]}, lowest first: {" < ".join(layers)}')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
