#!/usr/bin/env python3
"""Checks that every #include of src/ follows the layer table of docs/ARCHITECTURE.md.

A file may include files of its own folder and of folders of lower layers; folders of one
layer do not include each other; nothing includes the files directly in src/. The folder of
a file is its first folder under src/ ("Render/GLRenderContext.h" is in Render/). Each broken
include is named with its file, line and the rule it breaks; the exit status is 1 when there
is one.

  check_layers.py            check (the ctest test runs this)
  check_layers.py --pairs    count the includes between folders and list the two-way pairs
  check_layers.py --pairs --all  the same, and every pair of folders with its counts both ways
  check_layers.py --self-test  the check on a small planted tree (a ctest test runs this too)
  --root DIR                 the checkout to read (default: the one holding this script)
"""

import argparse
import collections
import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')
# A row of the layer table: "| 3 | `Render/`, `Audio/` | why |".
ROW = re.compile(r'^\|\s*(\d+)\s*\|([^|]*)\|')
TOKEN = re.compile(r'`([^`]+)`')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.inc')


def read_layers(doc):
    """The layer of each folder ("Render/") and top-level file ("main.cpp") of the table under
    the "## Layers" heading."""
    layers = {}
    in_section = False
    with open(doc, encoding='utf-8') as text:
        for number, line in enumerate(text, 1):
            if line.startswith('## '):
                in_section = line.strip() == '## Layers'
                continue
            match = ROW.match(line) if in_section else None
            if not match:
                continue
            for name in TOKEN.findall(match.group(2)):
                name = name.removeprefix('src/')
                if name in layers:
                    sys.exit(f'{doc}:{number}: {name} is in the layer table twice')
                layers[name] = int(match.group(1))
    if not layers:
        sys.exit(f'{doc}: no layer table under "## Layers"')
    return layers


def unit_of(relative):
    """The folder ("Render/") of a path under src/, or the file itself when it lies in src/."""
    head, _, rest = relative.partition('/')
    return head + '/' if rest else head


def includes(src):
    """Every quoted include of src/ that names a file under src/: (file, line, included)."""
    for folder, folders, files in os.walk(src):
        folders.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, src)
            with open(path, encoding='utf-8', errors='replace') as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if match and os.path.isfile(os.path.join(src, match.group(1))):
                        yield relative, number, match.group(1)


def faults_of(root, doc):
    """Every include of ROOT/src against the layers of doc, and how many includes were read."""
    src = os.path.join(root, 'src')
    layers = read_layers(doc)
    doc_name = os.path.relpath(doc, root)
    faults = []
    for entry in sorted(os.listdir(src)):
        folder = os.path.isdir(os.path.join(src, entry))
        unit = entry + '/' if folder else entry
        if (folder or entry.endswith(SOURCE_SUFFIXES)) and unit not in layers:
            faults.append(f'src/{unit}: not in the layer table of {doc_name}: give it a layer')
    read = 0
    for relative, number, included in includes(src):
        read += 1
        source, target = unit_of(relative), unit_of(included)
        if source == target:
            continue
        where = f'src/{relative}:{number}: includes "{included}": '
        if not target.endswith('/'):
            faults.append(where + f'nothing includes a file directly in src/ ({target})')
            continue
        if source not in layers or target not in layers:
            continue  # reported above
        mine, theirs = layers[source], layers[target]
        if theirs == mine:
            faults.append(where + f'{source} and {target} are both layer {mine}: folders of '
                          'one layer do not include each other')
        elif theirs > mine:
            faults.append(where + f'{source} (layer {mine}) may not include {target} (layer '
                          f'{theirs}): a folder includes only folders of lower layers')
    return faults, read


def check(root, doc):
    faults, read = faults_of(root, doc)
    doc_name = os.path.relpath(doc, root)
    if read == 0:
        faults.append(f'no include of src/ was read under {root}: the check would prove nothing')
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} fault(s) against the layers of {doc_name} (## Layers)')
        return 1
    print(f'all {read} includes of src/ follow the layers of {doc_name}')
    return 0


def self_test():
    """The check on a small planted tree names exactly the includes against its layers."""
    table = ('# Planted\n\n## Layers\n\n| Layer | Folders | Why |\n|---|---|---|\n'
             '| 0 | `Low/` | below |\n| 1 | `High/`, `Side/` | above |\n| 2 | `main.cpp` | entry |\n'
             '\n## After\n\n| 3 | `Late/` | not a layer: another section |\n')
    files = {
        'Low/B.h': '#pragma once\n',
        'High/A.h': '#pragma once\n#include "Low/B.h"\n#include <vector>\n',
        'Low/C.cpp': '#include "Low/B.h"\n\n  #  include "High/A.h"\n',
        'Side/D.cpp': '#include "High/A.h"\n',
        'Low/E.cpp': '#include "main.cpp"\n#include "Low/Missing.h"\n',
        'Late/F.h': '#include "Low/B.h"\n',
        'main.cpp': '#include "High/A.h"\n#include "Side/Sub/G.h"\n',
        'Side/Sub/G.h': '#include "Side/D.cpp"\n',
    }
    import tempfile
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, 'src', name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as out:
                out.write(text)
        os.makedirs(os.path.join(root, 'docs'))
        doc = os.path.join(root, 'docs', 'ARCHITECTURE.md')
        with open(doc, 'w', encoding='utf-8') as out:
            out.write(table)
        faults, read = faults_of(root, doc)
    expected = [
        'src/Late/: not in the layer table',
        'src/Low/C.cpp:3: includes "High/A.h": Low/ (layer 0) may not include High/ (layer 1)',
        'src/Low/E.cpp:1: includes "main.cpp": nothing includes a file directly in src/',
        'src/Side/D.cpp:1: includes "High/A.h": Side/ and High/ are both layer 1',
    ]
    missing = [e for e in expected if not any(f.startswith(e) for f in faults)]
    extra = [f for f in faults if not any(f.startswith(e) for e in expected)]
    for line in missing:
        print('not named:', line)
    for line in extra:
        print('named wrongly:', line)
    if missing or extra or read != 9:
        print(f'the check is wrong on the planted tree ({read} includes read, 9 there)')
        return 1
    print('the check names each planted include against the layers, and nothing else')
    return 0


def pairs(root, every=False):
    """The includes between every two folders, and the pairs that include each other."""
    counts = collections.Counter()
    for relative, _, included in includes(os.path.join(root, 'src')):
        source, target = unit_of(relative), unit_of(included)
        # The files directly in src/ count as one folder, "(top)".
        source = source if source.endswith('/') else '(top)'
        target = target if target.endswith('/') else '(top)'
        if source != target:
            counts[(source, target)] += 1
    two_way = sorted((a, b) for (a, b) in counts if a < b and (b, a) in counts)
    if every:
        for a, b in sorted({tuple(sorted(pair)) for pair in counts}):
            print(f'{a} -> {b}: {counts[(a, b)]}, {b} -> {a}: {counts[(b, a)]}')
    for a, b in two_way:
        print(f'{a} <-> {b}: {counts[(a, b)]}/{counts[(b, a)]}')
    print(f'{len(two_way)} two-way pairs, {len(counts)} folder pairs with includes')
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument('--doc', help='the layer table (default: ROOT/docs/ARCHITECTURE.md)')
    parser.add_argument('--pairs', action='store_true')
    parser.add_argument('--all', action='store_true', help='with --pairs: every pair of folders')
    parser.add_argument('--self-test', action='store_true',
                        help='run the check on a small planted tree and compare its faults')
    arguments = parser.parse_args()
    if arguments.self_test:
        return self_test()
    if arguments.pairs:
        return pairs(arguments.root, arguments.all)
    return check(arguments.root, arguments.doc or os.path.join(arguments.root, 'docs', 'ARCHITECTURE.md'))


if __name__ == '__main__':
    sys.exit(main())
