#!/usr/bin/env python3
"""Checks the floors of src/ (see the Layout section of README.md).

Fails on an include that goes up a floor, and on a system header outside src/Host and the
platform layer's back-end files. Run from anywhere; prints one line per fault.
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


def main():
    faults = []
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
            tfloor = floor_of(tmod)
            if tfloor > floor:
                faults.append('%s: %s (%s floor) includes %s (%s floor)'
                              % (where, mod, NAMES[floor], header, NAMES[tfloor]))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
