#!/usr/bin/env python3
"""Checks the floors of src/ (see the Layout section of README.md).

Fails on an include that goes up a floor, on a system header outside src/Host and the
platform layer's back-end files, and on an include circle: modules (and the libraries within
them, one per folder) whose headers reach each other round a loop. Run from anywhere; prints
one line per fault.
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')

# Modules are src/<Top>/<Sub> for these tops, src/<Top> otherwise.
NESTED = ('Base', 'Host', 'Net', 'Engine', 'Snd')

# Floor of each module; a module not named here is a subsystem (3), except that an
# unnamed src/Host module is a stand-in of the platform layer (2).
FLOORS = {
    'Host/Os': 0, 'Host/Path': 0, 'Host/Crash': 0, 'Host/Window': 0,
    'Host/Library': 0, 'Host/Thread': 0, 'Host/Audio': 0, 'Host/Socket': 0, 'Host/Com': 0,
    'Host/Asio': 0, 'Host/Wasapi': 0,
    'Base/Rtl': 1, 'Base/Compress': 1, 'Base/Crypt': 1,
    'Exe': 2, 'Host/Registry': 2, 'Host/Clipboard': 2, 'Host/Shell': 2,
}
NAMES = ['operating system', 'base', 'platform', 'subsystem']

# The platform layer's back-end files, which may use system headers: its operating-system
# wrappers (Os*), its Windows 9x back end (W9x*) and the three files that run threads of
# their own (named threads, timers, host-name look-ups).
BACKEND = re.compile(r'^Exe/(Os|W9x|ExeThread\.|ExeTimer\.|ExeLookup\.)')

# Headers of the C and C++ standard libraries and the compiler's own; anything else in
# angle brackets is a system header.
C_HEADERS = set('''assert complex ctype errno fenv float inttypes iso646 limits locale math setjmp
signal stdalign stdarg stdatomic stdbool stddef stdint stdio stdlib stdnoreturn string tgmath
threads time uchar wchar wctype'''.split())
COMPILER = re.compile(r'^(cpuid|\w*intrin)\.h$')

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def module_of(rel):
    parts = rel.split('/')
    if len(parts) >= 3 and parts[0] in NESTED:
        return '/'.join(parts[:2])
    return parts[0] if len(parts) > 1 else ''


def floor_of(module):
    if module in FLOORS:
        return FLOORS[module]
    return 2 if module.startswith('Host/') else 3


def is_system(header):
    if '/' not in header and not header.endswith('.h'):
        return False  # a C++ standard header
    if header.endswith('.h') and '/' not in header:
        return header[:-2] not in C_HEADERS and not COMPILER.match(header)
    return True


def circles(edges):
    """The include circles of a graph {a: {b: example include}}: one loop per strongly
    connected set of two or more nodes, as [(a, b, example), ...] round the loop."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = set()
            while True:
                w = stack.pop()
                on.discard(w)
                group.add(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(group)

    for v in sorted(edges):
        if v not in index:
            visit(v)
    loops = []
    for group in found:
        # The shortest way round from the group's first node back to it, inside the group.
        start = min(group)
        came = {start: None}
        queue = [start]
        end = None
        while queue and end is None:
            v = queue.pop(0)
            for w in sorted(edges.get(v, ())):
                if w not in group:
                    continue
                if w == start:
                    end = v
                    break
                if w not in came:
                    came[w] = v
                    queue.append(w)
        path = [end]
        while came[path[-1]] is not None:
            path.append(came[path[-1]])
        path.reverse()
        path.append(start)
        loops.append([(a, b, edges[a][b]) for a, b in zip(path, path[1:])])
    return loops


def main():
    faults = []
    modules, folders = {}, {}
    files = {}
    for d, _, names in os.walk(ROOT):
        for n in names:
            if n.endswith(('.h', '.hpp', '.cpp', '.cc')):
                p = os.path.join(d, n)
                files[os.path.relpath(p, ROOT).replace(os.sep, '/')] = p
    for rel, path in sorted(files.items()):
        mod = module_of(rel)
        floor = floor_of(mod)
        for number, line in enumerate(open(path, errors='replace'), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, header = m.groups()
            where = 'src/%s:%d' % (rel, number)
            if kind == '<':
                if is_system(header) and not (mod.startswith('Host/') or BACKEND.match(rel)):
                    faults.append('%s: system header <%s> outside src/Host and the platform back ends'
                                  % (where, header))
                continue
            target = header if header in files else os.path.normpath(
                os.path.join(os.path.dirname(rel), header)).replace(os.sep, '/')
            if target not in files:
                continue
            tmod = module_of(target)
            if tmod != mod and mod and tmod:
                modules.setdefault(mod, {}).setdefault(tmod, (where, header))
            folder, tfolder = os.path.dirname(rel), os.path.dirname(target)
            if tfolder != folder and folder and tfolder:
                folders.setdefault(folder, {}).setdefault(tfolder, (where, header))
            tfloor = floor_of(tmod)
            if tfloor > floor:
                faults.append('%s: %s (%s floor) includes %s (%s floor)'
                              % (where, mod, NAMES[floor], header, NAMES[tfloor]))
    for kind, edges in (('modules', modules), ('folders', folders)):
        for loop in circles(edges):
            faults.append('include circle between %s %s: %s' % (
                kind, ' -> '.join([a for a, _, _ in loop] + [loop[0][0]]),
                '; '.join('%s includes %s' % example for _, _, example in loop)))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
