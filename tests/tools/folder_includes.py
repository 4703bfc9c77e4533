#!/usr/bin/env python3
"""Checks that the includes between folders of a C++ tree run one way.

Each file below ROOT with a suffix of SUFFIXES belongs to the longest of the
given folders that holds it (files in none are not read). A quoted #include
is resolved as the compiler does: next to the including file first, then in
each --search folder in turn; one that resolves to no file of the tree
(a system or generated header) is no arrow. Folder A uses folder B when a
file of A includes one of B. Any cycle among the folders is printed, each
arrow with one include that makes it, and the exit status is 1; without a
cycle the arrows are printed and the status is 0.

    folder_includes.py --root . --search . -- backend cache net net/linux discovery tests
"""

import argparse
import os
import re
import sys

SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path, folders):
    """The longest folder (relative, "/"-separated) that holds path, or None."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder.rstrip("/") + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def source_files(root, folders):
    for folder in folders:
        for top, dirs, names in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(names):
                if name.endswith(SUFFIXES):
                    yield os.path.relpath(os.path.join(top, name), root).replace(os.sep, "/")


def resolve(root, including, target, search):
    for base in [os.path.dirname(including)] + list(search):
        candidate = os.path.normpath(os.path.join(base, target)).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def folder_arrows(root, folders, search):
    """{(from, to): "file: #include "x"" of the first include that makes it}."""
    arrows = {}
    for path in sorted(set(source_files(root, folders))):
        here = folder_of(path, folders)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            found = resolve(root, path, target, search)
            there = folder_of(found, folders) if found else None
            if there and there != here:
                arrows.setdefault((here, there), '%s: #include "%s"' % (path, target))
    return arrows


def find_cycle(arrows):
    """One cycle as a list of folders (first repeated at the end), or None."""
    uses = {}
    for a, b in sorted(arrows):
        uses.setdefault(a, []).append(b)
    state, stack = {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in uses.get(node, []):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                cycle = visit(nxt)
                if cycle:
                    return cycle
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(uses):
        if node not in state:
            cycle = visit(node)
            if cycle:
                return cycle
    return None


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--root", default=".")
    ap.add_argument("--search", nargs="*", default=["."],
                    help="include folders, relative to the root, in the compiler's order")
    ap.add_argument("folders", nargs="+", help="the folders, relative to the root")
    args = ap.parse_args(argv)
    folders = [f.strip("/") for f in args.folders]
    missing = [f for f in folders if not os.path.isdir(os.path.join(args.root, f))]
    if missing:
        print("folder_includes: no such folder: %s" % ", ".join(missing), file=sys.stderr)
        return 2
    arrows = folder_arrows(args.root, folders, args.search)
    cycle = find_cycle(arrows)
    if cycle:
        print("cycle: " + " -> ".join(cycle))
        for a, b in zip(cycle, cycle[1:]):
            print("  %s -> %s: %s" % (a, b, arrows[(a, b)]))
        return 1
    for (a, b), why in sorted(arrows.items()):
        print("%s -> %s (%s)" % (a, b, why))
    print("no cycle among %d folders" % len(folders))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
