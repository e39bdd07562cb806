#!/usr/bin/env python3
"""Time and peak memory of pytrelk_internal on degenerate input, beside ripser.py.

Cases:
  - n copies of one point at max_dim 2 without a radius (one bar);
  - a cloud of 1000 points (max_dim 2, radius 0.3) and the same cloud with
    every point three times, shuffled (the same diagram);
  - update_persistence with one "add" of a simplex of k vertices and no faces
    (refused; pytrelk_internal only).

Every program runs in a child process of its own, single-threaded, whose
address space is capped (--cap-mb), so a program that would exhaust the
machine reports the failure instead. Peak memory is the child's VmHWM
(interpreter and numpy included; the baseline of a child that only imports is
printed).

    python3 bench/degenerate_input_bench.py [--build-dir DIR] [--repeat N] [--cap-mb MB]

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
from vr_cohomology_bench import (CHILD_PRELUDE, ChildFailed, best_of, cube, run_child, use_build_dir,  # noqa: E402
                                 write_cloud)

TRELK_CHILD = CHILD_PRELUDE + r"""
import pytrelk_internal as pti
if mode == 'baseline':
    print(json.dumps({'peak': peak()}))
    sys.exit(0)
t = time.perf_counter()
if mode == 'simplex':
    try:
        pti.update_persistence([("add", list(range(maxdim)))])
        result = 'accepted'
    except RuntimeError as error:
        result = str(error)
else:
    o = pti.PersistenceOptions()
    o.max_dim = maxdim
    o.max_radius = radius
    pairs = pti.compute_persistence(X, o)['pairs']
    result = ' '.join('h%d=%d' % (k, sum(1 for p in pairs if p[2] == k)) for k in range(maxdim + 1))
print(json.dumps({'ms': (time.perf_counter() - t) * 1000, 'peak': peak(), 'result': result}))
"""

RIPSER_CHILD = CHILD_PRELUDE + r"""
import ripser
if mode == 'baseline':
    print(json.dumps({'peak': peak()}))
    sys.exit(0)
t = time.perf_counter()
dgms = ripser.ripser(X, maxdim=maxdim, thresh=radius)['dgms']
result = ' '.join('h%d=%d' % (k, int(np.sum(d[:, 1] - d[:, 0] >= 1e-5))) for k, d in enumerate(dgms))
print(json.dumps({'ms': (time.perf_counter() - t) * 1000, 'peak': peak(), 'result': result}))
"""


def last_json(output):
    return json.loads(output.splitlines()[-1])


def best_capped(repeat, argv, cap_mb):
    """The fastest run's figures, or a failure description when a run dies (e.g.
    out of memory under the cap): a failure repeats, so none is waited for again."""
    try:
        return best_of(repeat, argv, last_json, "ms", cap_mb)
    except ChildFailed as failure:
        return {"failed": failure.last_line[:60]}


def with_copies(X, times, seed):
    return np.repeat(X, times, axis=0)[np.random.default_rng(seed).permutation(len(X) * times)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", help="CMake build directory holding python/pytrelk_internal*.so")
    parser.add_argument("--repeat", type=int, default=3, help="runs per program; the best time is kept")
    parser.add_argument("--cap-mb", type=int, default=4096, help="address-space cap of every child, MiB")
    args = parser.parse_args()
    use_build_dir(args.build_dir)

    cloud = cube(1000, 1)
    point_cases = [  # name, cloud, max_dim, radius, run ripser.py too
        ("400 copies of a point K=2", np.full((400, 3), 0.5), 2, "inf", True),
        ("1000 copies of a point K=2", np.full((1000, 3), 0.5), 2, "inf", True),
        ("5000 copies of a point K=2", np.full((5000, 3), 0.5), 2, "inf", False),
        ("cube n=1000 K=2 r=0.3", cloud, 2, "0.3", True),
        ("same, every point x3", with_copies(cloud, 3, 2), 2, "0.3", True),
    ]
    simplex_sizes = [20000, 60000, 200000]

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "points.bin")

        write_cloud(path, np.zeros((4, 3)))
        baseline = ["baseline", path, "0", "0"]
        bases = {name: last_json(run_child([sys.executable, "-c", child, *baseline], args.cap_mb))["peak"]
                 for name, child in (("pytrelk_internal", TRELK_CHILD), ("ripser.py", RIPSER_CHILD))}
        print("baseline peak MiB: " + ", ".join("%s %.0f" % item for item in bases.items()))
        print("address-space cap per child: %d MiB" % args.cap_mb)
        print("%-30s %-20s %10s %9s   %s" % ("case", "program", "ms", "peak MiB", "result"))

        def show(name, program, fig):
            if "failed" in fig:
                print("%-30s %-20s %10s %9s   failed: %s" % (name, program, "-", "-", fig["failed"]))
            else:
                print("%-30s %-20s %10.1f %9.1f   %s" % (name, program, fig["ms"], fig["peak"], fig["result"]))
            sys.stdout.flush()

        for name, X, maxdim, radius, peer in point_cases:
            write_cloud(path, X)
            argv = ["points", path, str(maxdim), radius]
            ours = best_capped(args.repeat, [sys.executable, "-c", TRELK_CHILD, *argv], args.cap_mb)
            show(name, "compute_persistence", ours)
            if peer:
                theirs = best_capped(args.repeat, [sys.executable, "-c", RIPSER_CHILD, *argv], args.cap_mb)
                show(name, "ripser.py", theirs)
                if "failed" not in ours and "failed" not in theirs:
                    print("%-30s %-20s %10.3f" % (name, "ratio trelk/ripser", ours["ms"] / theirs["ms"]))
        write_cloud(path, np.zeros((1, 1)))
        for k in simplex_sizes:
            argv = [sys.executable, "-c", TRELK_CHILD, "simplex", path, str(k), "0"]
            fig = best_capped(args.repeat, argv, args.cap_mb)
            show("add of a %d-vertex simplex" % k, "update_persistence", fig)


if __name__ == "__main__":
    main()
