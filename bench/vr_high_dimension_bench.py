#!/usr/bin/env python3
"""Times the point-cloud entry points beside gudhi on high dimensions over many
points: sparse clouds whose complexes are small, asked for dimensions whose
simplices would need indices of more than 64 bits among so many points. The
engine reduces the dimensions that can hold a pair (up to half the
degeneracy of the radius graph), numbering simplices in 64 or 128 bits, or
reduces the explicit flag complex beyond that (the cluster within 1e-7).

Each program runs in a child process of its own, single-threaded, reads the
cloud from a file and times one call from points to pairs; gudhi builds its
Rips simplex tree up to one dimension above the (capped) maximum dimension and
computes its persistence over Z/2. Programs are run --repeat times in turn,
case by case, and the best time is kept.

    python3 bench/vr_high_dimension_bench.py [--build-dir DIR] [--repeat N] [--cases SUBSTRING ...]

--build-dir takes the module from DIR/python (a CMake build directory, e.g.
build/dev); otherwise the installed package is used. The pair counts are
finite pairs of lifetime >= 1e-5 plus essential classes, per dimension.
"""
import argparse
import json
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vr_cohomology_bench import (CHILD_PRELUDE, best_interleaved, pair_counts, uniform, use_build_dir,  # noqa: E402
                                 write_cloud)

TRELK_CHILD = CHILD_PRELUDE + r"""
import pytrelk_internal as pti
entry = getattr(pti, sys.argv[5])
o = pti.PersistenceOptions()
o.max_dim = maxdim
o.max_radius = radius
t = time.perf_counter()
out = entry(X, o)
ms = (time.perf_counter() - t) * 1000
counts = {}
for k in range(len(out['betti_numbers'])):
    pairs = [p for p in out['pairs'] if p[2] == k and p[1] - p[0] >= 1e-5]
    essential = sum(1 for p in pairs if p[1] == float('inf'))
    counts['h%d' % k] = '%d+%d' % (len(pairs) - essential, essential)
print(json.dumps({'ms': ms, 'peak': peak(), **counts}))
"""

GUDHI_CHILD = CHILD_PRELUDE + r"""
import gudhi
t = time.perf_counter()
tree = gudhi.RipsComplex(points=X, max_edge_length=radius).create_simplex_tree(max_dimension=maxdim + 1)
tree.compute_persistence(homology_coeff_field=2, persistence_dim_max=True)
dgms = [tree.persistence_intervals_in_dimension(k).reshape(-1, 2) for k in range(maxdim + 1)]
ms = (time.perf_counter() - t) * 1000
counts = {k: v for k, v in counts_of(dgms).items() if v != '0+0'}
print(json.dumps({'ms': ms, 'peak': peak(), 'simplices': tree.num_simplices(), **counts}))
"""


def clusters(n, sizes, seed, width=0.004):
    """Clusters of the given sizes (in squares of the given width) among points
    spread over the unit square."""
    rng = np.random.default_rng(seed)
    parts = [rng.random((n - sum(sizes), 2))]
    parts += [rng.random(2) + (rng.random((size, 2)) - 0.5) * width for size in sizes]
    return np.vstack(parts)


CAPS = {"compute_persistence_ph4": 4, "compute_persistence_ph5": 5, "compute_persistence_ph6": 6}

# (name, cloud, max_dim, radius, entry point)
CASES = [
    ("plane n=1000 K=6 r=0.05", lambda: uniform(1000, 2, 0), 6, "0.05", "compute_persistence"),
    ("cube n=100 K=20 r=0.3", lambda: uniform(100, 3, 0), 20, "0.3", "compute_persistence"),
    ("plane n=2000 ph6 r=0.05", lambda: uniform(2000, 2, 0), 20, "0.05", "compute_persistence_ph6"),
    ("plane n=1000 K=20 r=0.05", lambda: uniform(1000, 2, 0), 20, "0.05", "compute_persistence_cohomology"),
    ("cube n=400 K=20 r=0.15", lambda: uniform(400, 3, 1), 20, "0.15", "compute_persistence"),
    ("plane n=5000 ph4 r=0.0145", lambda: uniform(5000, 2, 7), 20, "0.0145", "compute_persistence_ph4"),
    ("plane n=2000 ph5 r=0.03", lambda: uniform(2000, 2, 3), 20, "0.03", "compute_persistence_ph5"),
    ("box n=1000 K=20 r=1", lambda: uniform(1000, 2, 6, 20.0), 20, "1.0", "compute_persistence"),
    ("clusters n=3000 K=20", lambda: clusters(3000, [14, 12, 12], 5), 20, "0.0101", "compute_persistence"),
    ("clusters n=4000 K=20", lambda: clusters(4000, [14], 8), 20, "0.01", "compute_persistence"),
    ("plane n=2000 K=20 r=0.05", lambda: uniform(2000, 2, 0), 20, "0.05", "compute_persistence"),
    # Beyond 128 bits: the explicit flag complex.
    ("cluster in 1e-7 n=4000 K=20", lambda: clusters(4000, [14], 8, 1e-7), 20, "0.01", "compute_persistence"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", help="CMake build directory holding python/pytrelk_internal*.so")
    parser.add_argument("--repeat", type=int, default=5, help="runs per program; the best time is kept")
    parser.add_argument("--cases", nargs="*", help="run only the cases whose name contains one of these")
    args = parser.parse_args()
    use_build_dir(args.build_dir)
    cases = [c for c in CASES if not args.cases or any(s in c[0] for s in args.cases)]
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "points.bin")
        print("%-26s %-32s %10s %9s   %s" % ("case", "program", "ms", "peak MiB", "pairs (finite+essential)"))
        for name, make, maxdim, radius, entry in cases:
            write_cloud(path, make())
            programs = [(entry, [sys.executable, "-c", TRELK_CHILD, "points", path, str(maxdim), radius, entry],
                         json.loads),
                        ("gudhi", [sys.executable, "-c", GUDHI_CHILD, "points", path,
                                   str(min(maxdim, CAPS.get(entry, maxdim))), radius], json.loads)]
            best = best_interleaved(args.repeat, programs, "ms")
            for program, _, _ in programs:
                fig = best[program]
                extra = " (%d simplices)" % fig["simplices"] if "simplices" in fig else ""
                print("%-26s %-32s %10.1f %9.1f   %s%s" % (name, program, fig["ms"], fig["peak"], pair_counts(fig),
                                                          extra))
            print("%-26s %-32s %10.2f" % (name, "ratio trelk/gudhi", best[entry]["ms"] / best["gudhi"]["ms"]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
