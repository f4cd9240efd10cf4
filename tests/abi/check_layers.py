#!/usr/bin/env python3
"""Checks that the library's folders hold as layers at link level.

Usage: check_layers.py [--nm NM] --layer NAME OBJ... --layer NAME OBJ...

Layers are given lowest first. Every symbol that an object of one layer
leaves undefined and that some object of the library defines must be
defined in the same layer or a lower one; a reference upward is reported
with the objects on both sides and the check fails. A symbol defined in
several layers (an inline function emitted as a weak copy) counts as
defined in the lowest of them.
"""
import os
import subprocess
import sys


def parse_args(argv):
    nm = 'nm'
    layers = []
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == '--nm':
            nm = argv[i + 1]
            i += 2
        elif arg == '--layer':
            layers.append((argv[i + 1], []))
            i += 2
        else:
            if not layers:
                raise SystemExit('an object before the first --layer: ' + arg)
            layers[-1][1].extend(a for a in arg.split(';') if a)
            i += 1
    return nm, layers


def symbols(nm, obj):
    out = subprocess.run([nm, '-P', obj], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0], parts[1]
        if kind == 'U':
            undefined.add(name)
        elif kind in 'TDBRVWGSCu':
            defined.add(name)
    return defined, undefined


def demangle(names):
    try:
        out = subprocess.run(['c++filt'], input='\n'.join(names), capture_output=True,
                             text=True, check=True).stdout.splitlines()
        return out if len(out) == len(names) else names
    except (OSError, subprocess.CalledProcessError):
        return names


def main(argv):
    nm, layers = parse_args(argv)
    if not layers:
        raise SystemExit('no layers given')
    lowest = {}   # symbol -> (rank, object)
    uses = []     # (rank, object, undefined symbols)
    for rank, (name, objects) in enumerate(layers):
        for obj in objects:
            defined, undefined = symbols(nm, obj)
            for sym in defined:
                if sym not in lowest or lowest[sym][0] > rank:
                    lowest[sym] = (rank, obj)
            uses.append((rank, obj, undefined))
    found = []
    for rank, obj, undefined in uses:
        for sym in sorted(undefined):
            where = lowest.get(sym)
            if where is not None and where[0] > rank:
                found.append((layers[rank][0], obj, layers[where[0]][0], where[1], sym))
    if found:
        names = demangle([f[4] for f in found])
        for (low, obj, high, target, _), shown in zip(found, names):
            print('upward reference: %s (%s) -> %s (%s): %s' % (
                low, os.path.basename(obj), high, os.path.basename(target), shown))
        print('%d upward reference(s)' % len(found))
        return 1
    total = sum(len(objects) for _, objects in layers)
    print('layers hold: %d objects in %d layers (%s)' % (
        total, len(layers), ' < '.join(name for name, _ in layers)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
