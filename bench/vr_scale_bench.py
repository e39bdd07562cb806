#!/usr/bin/env python3
"""Times the point-cloud front end beside giotto-ph on large sparse clouds,
dense high-dimensional clouds and a torus without threshold.

Each program runs in a child process of its own and reports its time and peak
resident memory (VmHWM); every program is run --repeat times in turn, case by
case, and the best time is kept, so that ours and the peer see the same load.
Ours is single-threaded; giotto-ph (`gph.ripser_parallel`, a bench requirement
listed in bench/requirements.txt) runs with 1 and with 8 threads.

    python3 bench/vr_scale_bench.py [--repeat N] [--cases SUBSTRING ...]
                                    [--before DRIVER] [--no-peer]

--before runs a second build of bench/vr_front_end_bench.cpp (for instance one
built from an earlier commit) beside the current one. Cases whose peers would
need more memory than the machine has run ours only (marked "peer skipped").
"""
import argparse
import json
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vr_cohomology_bench import (CHILD_PRELUDE, best_interleaved, build_driver, cube, noisy_torus, pair_counts,  # noqa: E402
                                 parse, uniform, write_cloud)

GPH_CHILD = CHILD_PRELUDE + r"""
from gph import ripser_parallel
threads = int(sys.argv[5])
t = time.perf_counter()
out = ripser_parallel(X, maxdim=maxdim, thresh=radius, n_threads=threads)
ms = (time.perf_counter() - t) * 1000
counts = counts_of(out['dgms'])
print(json.dumps({'total_ms': ms, 'peak_mib': peak(), **counts}))
"""


def cube_radius(n, degree=30.0):
    """Radius whose ball holds `degree` points on average in the unit cube (boundary ignored)."""
    return (degree / (n * 4.0 / 3.0 * np.pi)) ** (1.0 / 3.0)


# (name, cloud, max_dim, radius, run the peer)
CASES = [("cube n=%dk K=1 degree 30" % (n // 1000), (lambda n=n: cube(n, 7)), 1, repr(cube_radius(n)), True)
         for n in (16000, 32000, 64000, 128000)]
CASES += [
    ("R^50 n=1000 K=2 r=inf", lambda: uniform(1000, 50, 8), 2, "inf", True),
    ("R^8 n=400 K=3 r=1.0", lambda: uniform(400, 8, 9), 3, "1.0", True),
    ("torus n=2000 K=1 r=inf", lambda: noisy_torus(2000, 2), 1, "inf", True),
    ("torus n=4000 K=1 r=inf", lambda: noisy_torus(4000, 2), 1, "inf", True),
    ("torus n=8000 K=1 r=inf", lambda: noisy_torus(8000, 2), 1, "inf", False),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3, help="runs per program; the best time is kept")
    parser.add_argument("--cases", nargs="*", help="run only the cases whose name contains one of these")
    parser.add_argument("--before", help="an earlier build of the front-end driver, run beside the current one")
    parser.add_argument("--no-peer", action="store_true", help="run ours only")
    args = parser.parse_args()
    front = build_driver("vr_front_end_bench")
    cases = [c for c in CASES if not args.cases or any(s in c[0] for s in args.cases)]
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "points.bin")
        print("%-26s %-20s %10s %9s   %s" % ("case", "program", "total ms", "peak MiB", "pairs (finite+essential)"))
        for name, make, maxdim, radius, peer in cases:
            write_cloud(path, make())
            argv = [path, str(maxdim), radius]
            programs = [("trelk", [front, *argv], parse)]
            if args.before:
                programs.append(("trelk before", [args.before, *argv], parse))
            if peer and not args.no_peer:
                for threads in (1, 8):
                    programs.append(("giotto-ph %d thr" % threads,
                                     [sys.executable, "-c", GPH_CHILD, "points", *argv, str(threads)], json.loads))
            best = best_interleaved(args.repeat, programs, "total_ms")
            for program, _, _ in programs:
                fig = best[program]
                print("%-26s %-20s %10.1f %9.1f   %s" % (name, program, float(fig["total_ms"]),
                                                         float(fig["peak_mib"]), pair_counts(fig)))
            ours = float(best["trelk"]["total_ms"])
            for program, _, _ in programs[1:]:
                print("%-26s %-20s %10.2f" % (name, "trelk / " + program, ours / float(best[program]["total_ms"])))
            if not peer:
                print("%-26s %-20s" % (name, "peer skipped"))
            print("load average: %.2f %.2f %.2f" % os.getloadavg())
            sys.stdout.flush()


if __name__ == "__main__":
    main()
