#!/usr/bin/env bash
# Builds and runs the distance-matrix and maxmin timings (see the .cpp) with the
# release flags of the project, then prints scipy's figures for the same
# clouds (cdist, and pdist + squareform) side by side.
# Usage: bench/distance_matrices_bench.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
driver="$("$root/bench/build-driver" distance_matrices_bench)"
"$driver"
echo
python3 - <<'PY'
import time
import numpy as np
from scipy.spatial.distance import cdist, pdist, squareform

def best_of_3(f):
    best = float("inf")
    for _ in range(3):
        t0 = time.perf_counter()
        f()
        best = min(best, (time.perf_counter() - t0) * 1e3)
    return best

print("%6s %4s %10s %16s" % ("n", "dim", "cdist", "pdist+squareform"))
for n in (1000, 4000, 8000):
    for dim in (3, 16, 64):
        X = np.random.default_rng(n + dim).uniform(-1.0, 1.0, (n, dim))
        print("%6d %4d %10.1f %16.1f" % (n, dim, best_of_3(lambda: cdist(X, X)),
                                         best_of_3(lambda: squareform(pdist(X)))))
PY
