#!/usr/bin/env python3
"""Finds the names that keep a module's files from compiling as one unity build.

Usage: .ci/unity_names.py <build dir configured with -DDM_UNITY=OFF> <folder>...
       (folders relative to the worktree root, e.g. src/Gr tests/Net/Gc)

Each .cpp of a folder is compiled on its own (no optimisation, no sanitizers, so that every
file-local function is kept) and its symbols are listed. A file-local name (anonymous
namespace, or `static`) that another file of the same folder also defines or calls, locally or not, is
reported:
in a unity build two such functions with different parameters become overloads of each
other, and a call can silently bind to the other file's function. Names with the same
parameters fail to compile instead, which is also worth knowing before turning unity on.
Prints one line per name and the files defining it; exits 1 when there is one.
With -jN, compiles N files at a time (default: one per core).
With --groups, prints instead groups of at most eight files that share no such name, for a
module whose files compile in groups (DM_UNITY_GROUPS_<module> in cmake/DmBuild.cmake).
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
ANON = '(anonymous namespace)::'


def base_name(rest):
    """The unqualified name at the start of a demangled symbol's remainder."""
    m = re.match(r'([A-Za-z_][A-Za-z_0-9]*)', rest)
    return m.group(1) if m else None


def symbols(cmd, src, tmp):
    """(local names, global names) defined by one file."""
    args = shlex.split(cmd['command']) if 'command' in cmd else list(cmd['arguments'])
    out = os.path.join(tmp, re.sub(r'[^A-Za-z0-9]', '_', src) + '.o')
    # A precompiled header is read as its header text (the flags here differ from its own).
    for i in range(len(args) - 3):
        if args[i + 1] == '-include-pch':
            del args[i:i + 4]
            break
    keep = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a == '-o':
            skip = True
            continue
        if a.startswith('-fsanitize') or a.startswith('-O') or a.startswith('-g') or a == '-Werror':
            continue
        if a in ('-MD', '-MMD'):
            continue
        if a in ('-MF', '-MT', '-MQ'):
            skip = True
            continue
        keep.append(a)
    if keep and keep[0].endswith('ccache'):
        keep = keep[1:]
    keep += ['-O0', '-o', out]
    subprocess.run(keep, cwd=cmd['directory'], check=True, stdout=subprocess.DEVNULL)
    nm = subprocess.run(['llvm-nm', '-C', out], check=True,
                        capture_output=True, text=True).stdout
    local, glob = set(), set()
    for line in nm.splitlines():
        parts = line.strip().split(' ', 2) if line.startswith(' ') else line.split(' ', 2)
        if len(parts) == 2:
            parts = ['', parts[0], parts[1]]
        if len(parts) < 3:
            continue
        kind, name = parts[1], parts[2]
        if name.startswith(('std::', '__', 'operator', 'typeinfo', 'vtable')):
            continue
        i = name.find(ANON)
        if i >= 0:
            b = base_name(name[i + len(ANON):])
            if b:
                local.add(b)
        elif kind in 'tbd' and '$' not in name and '::' not in name.split('(')[0] and ')::' not in name:
            # a `static` function or variable outside any class: file-local as well
            b = base_name(name)
            if b:
                local.add(b)
        elif kind.isupper() or kind in 'wv':
            b = base_name(name.split('(')[0].split('<')[0].split('::')[-1])
            if b:
                glob.add(b)
    return local, glob


def clash(a, b):
    """Whether two files' symbols (local, global) clash when compiled together."""
    (la, ga), (lb, gb) = a, b
    return bool(la & (lb | gb) or lb & ga)


def print_groups(folder, res):
    """Greedy grouping: each file joins the first group it clashes with no file of."""
    out = []
    for s in sorted(res, key=lambda s: -len(res[s][0])):
        for g in out:
            if len(g) < 8 and not any(clash(res[s], res[o]) for o in g):
                g.append(s)
                break
        else:
            out.append([s])
    print('%s:' % folder)
    for g in out:
        print('  "%s"' % ' '.join(sorted(os.path.basename(s) for s in g)))


def main():
    args = sys.argv[1:]
    groups = '--groups' in args
    jobs = os.cpu_count()
    for a in args:
        if re.fullmatch(r'-j[0-9]+', a):
            jobs = int(a[2:])
    args = [a for a in args if a != '--groups' and not re.fullmatch(r'-j[0-9]+', a)]
    if len(args) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(args[0])
    with open(os.path.join(build, 'compile_commands.json')) as f:
        db = {os.path.normpath(os.path.join(c['directory'], c['file'])): c for c in json.load(f)}
    faults = 0
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for folder in args[1:]:
            d = os.path.join(ROOT, folder)
            srcs = sorted(os.path.join(d, n) for n in os.listdir(d) if n.endswith('.cpp'))
            srcs = [s for s in srcs if s in db]
            res = dict(zip(srcs, pool.map(lambda s: symbols(db[s], s, tmp), srcs)))
            if groups:
                print_groups(folder, res)
                continue
            names = sorted(set().union(*(l for l, _ in res.values()))) if res else []
            for name in names:
                local = [os.path.basename(s) for s, (l, _) in res.items() if name in l]
                other = [os.path.basename(s) for s, (l, g) in res.items() if name in g and name not in l]
                if len(local) + len(other) > 1:
                    faults += 1
                    print('%s: %s: file-local in %s%s' % (folder, name, ', '.join(local),
                          '; defined in ' + ', '.join(other) if other else ''))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
