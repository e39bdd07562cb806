#!/usr/bin/env python3
"""Times pytrelk_internal.compute_persistence beside ripser.py from Python.

The clouds, maximum dimensions and radii are those of vr_cohomology_bench.py;
each program runs in a child process of its own, single-threaded, that reads
the cloud from a file, times one call from points to pairs (distances,
strategy selection and the conversion of the result included) and reports its
peak resident memory (VmHWM, interpreter and numpy included; the baseline of a
child that only imports is printed).

    python3 bench/compute_persistence_bench.py [--build-dir DIR] [--repeat N]

--build-dir takes the module from DIR/python (a CMake build directory, e.g.
build/dev); otherwise the installed package is used.
"""
import argparse
import json
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vr_cohomology_bench import (CASES, CHILD_PRELUDE, RIPSER_CHILD, best_of, pair_counts,  # noqa: E402
                                 run_child, use_build_dir, write_cloud)

TRELK_CHILD = CHILD_PRELUDE + r"""
import pytrelk_internal as pti
if mode == 'baseline':
    print(json.dumps({'peak': peak()}))
    sys.exit(0)
o = pti.PersistenceOptions()
o.max_dim = maxdim
o.max_radius = radius
t = time.perf_counter()
out = pti.compute_persistence(X, o)
ms = (time.perf_counter() - t) * 1000
counts = {}
for k in range(maxdim + 1):
    pairs = [p for p in out['pairs'] if p[2] == k]
    essential = sum(1 for p in pairs if p[1] == float('inf'))
    counts['h%d' % k] = '%d+%d' % (len(pairs) - essential, essential)
print(json.dumps({'ms': ms, 'engine_ms': out['diagnostics']['elapsed_ms'], 'peak': peak(), **counts}))
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", help="CMake build directory holding python/pytrelk_internal*.so")
    parser.add_argument("--repeat", type=int, default=3, help="runs per program; the best time is kept")
    args = parser.parse_args()
    use_build_dir(args.build_dir)

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "points.bin")
        write_cloud(path, np.zeros((4, 3)))
        trelk_base = json.loads(run_child([sys.executable, "-c", TRELK_CHILD, "baseline", path, "0", "0"]))
        ripser_base = json.loads(run_child([sys.executable, "-c", RIPSER_CHILD, "baseline", path, "0", "0"]))
        print("baseline peak MiB: pytrelk_internal %.0f, ripser.py %.0f" % (trelk_base["peak"], ripser_base["peak"]))
        print("%-26s %-22s %10s %10s %9s   %s" % ("case", "program", "call ms", "engine ms", "peak MiB",
                                                  "pairs (finite+essential)"))
        for name, make, maxdim, radius in CASES:
            write_cloud(path, make())
            argv = [path, str(maxdim), radius]
            ours = best_of(args.repeat, [sys.executable, "-c", TRELK_CHILD, "points", *argv], json.loads, "ms")
            theirs = best_of(args.repeat, [sys.executable, "-c", RIPSER_CHILD, "points", *argv], json.loads, "ms")
            print("%-26s %-22s %10.1f %10.1f %9.1f   %s" % (name, "compute_persistence", ours["ms"],
                                                           ours["engine_ms"], ours["peak"], pair_counts(ours)))
            print("%-26s %-22s %10.1f %10s %9.1f   %s" % (name, "ripser.py", theirs["ms"], "", theirs["peak"],
                                                          pair_counts(theirs)))
            print("%-26s %-22s %10.2f" % (name, "ratio trelk/ripser", ours["ms"] / theirs["ms"]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
