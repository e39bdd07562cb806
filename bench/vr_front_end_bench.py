#!/usr/bin/env python3
"""Times the point-cloud front end (points to filtered pairs) beside the engine
fed by plain loops and beside ripser.py, on the same clouds.

Builds the front-end driver (bench/vr_front_end_bench.cpp, with the project's
release flags, into build/bench) and the engine driver of
bench/vr_cohomology_bench.py, and runs every program in a child process of its
own, single-threaded; each reports its time and its peak resident memory.

    python3 bench/vr_front_end_bench.py [--repeat N]

Programs: "front end" is trelk::persistence::compute (strategy selection,
distances, radius graph, cohomology, filters); "engine, plain distances" is the
cohomology engine's own driver, which first fills the whole condensed matrix
with scalar loops; "ripser.py" takes the points. A dash marks a program left
out because it would hold the full n x n matrix.
"""
import argparse
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vr_cohomology_bench import (RIPSER_CHILD, best_of, build_driver, cube, noisy_torus, parse,  # noqa: E402
                                 write_cloud)

# (name, cloud, max_dim, radius, run the full-matrix programs)
CASES = [
    ("cube n=200 K=2 r=0.3", lambda: cube(200, 1), 2, "0.3", True),
    ("cube n=1000 K=2 r=0.3", lambda: cube(1000, 1), 2, "0.3", True),
    ("torus n=2000 K=1 r=inf", lambda: noisy_torus(2000, 2), 1, "inf", True),
    ("cube n=4000 K=1 r=0.1", lambda: cube(4000, 3), 1, "0.1", True),
    ("cube n=20000 K=1 r=0.04", lambda: cube(20000, 4), 1, "0.04", False),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=3, help="runs per program; the best time is kept")
    args = parser.parse_args()
    front = build_driver("vr_front_end_bench")
    engine = build_driver()
    with tempfile.TemporaryDirectory() as tmp:
        print("%-26s %-26s %10s %9s   %s" % ("case", "program", "total ms", "peak MiB", "pairs (finite+essential)"))
        for name, make, maxdim, radius, full in CASES:
            path = os.path.join(tmp, "points.bin")
            write_cloud(path, make())
            rows = []
            fig = best_of(args.repeat, [front, path, str(maxdim), radius], parse, "total_ms")
            rows.append(("front end", float(fig["total_ms"]), float(fig["peak_mib"]), fig))
            if full:
                fig = best_of(args.repeat, [engine, path, str(maxdim), radius, "condensed"], parse, "total_ms")
                rows.append(("engine, plain distances", float(fig["total_ms"]), float(fig["peak_mib"]), fig))
                fig = best_of(args.repeat, [sys.executable, "-c", RIPSER_CHILD, "points", path, str(maxdim), radius],
                              json.loads, "ms")
                rows.append(("ripser.py", fig["ms"], fig["peak"], fig))
            for program, ms, peak, fig in rows:
                pairs = " ".join("%s=%s" % (k, v) for k, v in fig.items() if k.startswith("h"))
                print("%-26s %-26s %10.1f %9.1f   %s" % (name, program, ms, peak, pairs))
            if not full:
                print("%-26s %-26s %10s %9s" % (name, "engine / ripser.py", "-", "-"))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
