#!/usr/bin/env bash
# Builds and runs the eigensolver timings (see the .cpp) with the release flags
# of the project, then prints numpy.linalg.eigh's figures for matrices of the
# same sizes and kind side by side (one BLAS thread: the machine is shared).
# Usage: bench/jacobi_eigensolver_bench.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
driver="$("$root/bench/build-driver" jacobi_eigensolver_bench)"
"$driver"
echo
OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 MKL_NUM_THREADS=1 python3 - <<'PY'
import time
import numpy as np

def best_of_3(f):
    best = float("inf")
    for _ in range(3):
        t0 = time.perf_counter()
        f()
        best = min(best, (time.perf_counter() - t0) * 1e3)
    return best

print("%5s %10s" % ("n", "eigh"))
for n in (20, 50, 100, 200, 400):
    a = np.random.default_rng(n).standard_normal((n, n))
    a = np.triu(a) + np.triu(a, 1).T
    print("%5d %10.2f" % (n, best_of_3(lambda: np.linalg.eigh(a))))
PY
