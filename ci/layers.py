#!/usr/bin/env python3
"""The layers of src/, held to the build's own lines.

    python3 ci/layers.py SOURCE_DIR [--dot FILE]

The build (src/CMakeLists.txt) makes one library a folder, bnd_<folder>, and
links each to the folders it may use. This reads those links from CMake's
own dependency graph (`cmake --graphviz`; without --dot it configures the
tree into a temporary folder to get one) and checks:

- every folder of src/ is a library, and every library a folder;
- every file of a folder includes headers of its own folder and of the
  folders its library links, nothing else (this covers headers that no
  source of their folder includes, which the compiler never sees alone);
- the table of folders in docs/ARCHITECTURE.md names the same folders with
  the same uses.

Prints each fault on a line of its own and exits 1 when there is one.
"""
import os
import re
import subprocess
import sys
import tempfile

EDGE = re.compile(r'// bnd_(\w+) -> bnd_(\w+)\s*$')
NODE = re.compile(r'label = "bnd_(\w+)"')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"', re.M)
ROW = re.compile(r'^\|\s*`([a-z0-9_]+)/`\s*\|([^|]*)\|([^|]*)\|\s*$')


def graph_from_dot(text):
    uses = {}
    for line in text.splitlines():
        node = NODE.search(line)
        if node:
            uses.setdefault(node.group(1), set())
        edge = EDGE.search(line)
        if edge:
            uses.setdefault(edge.group(1), set()).add(edge.group(2))
    return uses


def configure_for_dot(source_dir, work):
    dot = os.path.join(work, 'deps.dot')
    command = ['cmake', '-S', source_dir, '-B', work, '-DBNDPIX_TESTS=OFF', '--graphviz=' + dot]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.exit('layers: cmake could not configure the tree:\n' + result.stdout)
    with open(dot) as f:
        return f.read()


def table_of(architecture):
    table = {}
    with open(architecture) as f:
        for line in f:
            row = ROW.match(line.rstrip('\n'))
            if row:
                table[row.group(1)] = set(re.findall(r'`([a-z0-9_]+)/`', row.group(3)))
    return table


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != '--dot'):
        sys.exit(__doc__)
    source_dir = os.path.abspath(argv[1])
    if len(argv) == 4:
        with open(argv[3]) as f:
            dot = f.read()
    else:
        with tempfile.TemporaryDirectory() as work:
            dot = configure_for_dot(source_dir, work)
    uses = graph_from_dot(dot)
    src = os.path.join(source_dir, 'src')
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    faults = []

    for folder in folders:
        if folder not in uses:
            faults.append(f'src/{folder}/ is no library of the build (no bnd_{folder})')
    for library in sorted(uses):
        if library not in folders:
            faults.append(f'bnd_{library} has no folder src/{library}/')

    for folder in folders:
        allowed = uses.get(folder, set()) | {folder}
        path = os.path.join(src, folder)
        for name in sorted(os.listdir(path)):
            if not name.endswith(('.h', '.cpp')):
                continue
            with open(os.path.join(path, name), encoding='utf-8', errors='replace') as f:
                text = f.read()
            for used in INCLUDE.findall(text):
                if used in folders and used not in allowed:
                    faults.append(f'src/{folder}/{name} includes a header of {used}/, '
                                  f'which bnd_{folder} does not link')

    table = table_of(os.path.join(source_dir, 'docs', 'ARCHITECTURE.md'))
    for folder in folders:
        if folder not in table:
            faults.append(f'docs/ARCHITECTURE.md has no row for {folder}/')
        elif table[folder] != uses.get(folder, set()):
            build = ' '.join(sorted(uses.get(folder, set()))) or 'nothing'
            doc = ' '.join(sorted(table[folder])) or 'nothing'
            faults.append(f'docs/ARCHITECTURE.md says {folder}/ uses {doc}; the build links {build}')
    for folder in sorted(set(table) - set(folders)):
        faults.append(f'docs/ARCHITECTURE.md has a row for {folder}/, which is no folder of src/')

    for fault in faults:
        print('layers:', fault)
    if faults:
        return 1
    print(f'layers: {len(folders)} folders, their includes and docs/ARCHITECTURE.md agree with the build')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
