#!/usr/bin/env python3
"""Times the Vietoris-Rips cohomology engine beside ripser.py on the same clouds.

Builds the native driver (bench/vr_cohomology_bench.cpp, with the project's
release flags, into build/bench) unless --driver names one, writes each cloud
to a file, and runs every program in a child process of its own,
single-threaded, to read its time and its peak resident memory.

    python3 bench/vr_cohomology_bench.py [--driver PATH] [--repeat N]

Figures: "total" is from points to pairs (distances included); "core" is the
persistence computation alone on a distance matrix. Peak memory is the child's
maximum resident set (the Python children include the interpreter, numpy and
the ripser module; their baseline is printed).
"""
import argparse
import json
import os
import resource
import struct
import subprocess
import sys
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SINGLE_THREAD = {k: "1" for k in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS")}


def cube(n, seed):
    return np.random.default_rng(seed).random((n, 3))


def noisy_torus(n, seed, big=1.0, small=0.4, noise=0.02):
    rng = np.random.default_rng(seed)
    theta, phi = rng.random((2, n)) * 2 * np.pi
    x = (big + small * np.cos(phi)) * np.cos(theta)
    y = (big + small * np.cos(phi)) * np.sin(theta)
    z = small * np.sin(phi)
    return np.stack([x, y, z], axis=1) + rng.normal(scale=noise, size=(n, 3))


CASES = [
    ("cube n=1000 K=2 r=0.3", lambda: cube(1000, 1), 2, "0.3"),
    ("torus n=2000 K=1 r=inf", lambda: noisy_torus(2000, 2), 1, "inf"),
    ("cube n=4000 K=1 r=0.1", lambda: cube(4000, 3), 1, "0.1"),
]

# Start of a Python child: reads its arguments (mode, cloud file, maximum
# dimension, radius) and the cloud, and defines peak().
CHILD_PRELUDE = r"""
import sys, time, json
import numpy as np
mode, path, maxdim, radius = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
raw = np.fromfile(path, dtype=np.uint8)
n, d = np.frombuffer(raw[:16].tobytes(), dtype='<i8')
X = np.frombuffer(raw[16:].tobytes(), dtype='<f8').reshape(n, d)
def peak():  # VmHWM: the peak resident set of this image, in MiB
    for line in open('/proc/self/status'):
        if line.startswith('VmHWM:'):
            return int(line.split()[1]) / 1024.0
def counts_of(dgms):  # per dimension: "finite pairs of lifetime >= 1e-5 + essential classes"
    counts = {}
    for k, dgm in enumerate(dgms):
        life = dgm[:, 1] - dgm[:, 0]
        counts['h%d' % k] = '%d+%d' % (int(np.sum(np.isfinite(dgm[:, 1]) & (life >= 1e-5))), int(np.sum(~np.isfinite(dgm[:, 1]))))
    return counts
"""

RIPSER_CHILD = CHILD_PRELUDE + r"""
import ripser
if mode == 'baseline':
    print(json.dumps({'peak': peak()}))
    sys.exit(0)
if mode == 'core':
    from scipy.spatial.distance import pdist, squareform
    D = squareform(pdist(X))
    t = time.perf_counter()
    out = ripser.ripser(D, maxdim=maxdim, thresh=radius, distance_matrix=True)
else:
    t = time.perf_counter()
    out = ripser.ripser(X, maxdim=maxdim, thresh=radius)
ms = (time.perf_counter() - t) * 1000
counts = counts_of(out['dgms'])
print(json.dumps({'ms': ms, 'peak': peak(), **counts}))
"""


def uniform(n, d, seed, scale=1.0):
    """n points drawn uniformly from the cube [0, scale)^d."""
    return np.random.default_rng(seed).random((n, d)) * scale


def pair_counts(fig):
    """The per-dimension pair counts of a child's figures, as "h0=... h1=..."."""
    return " ".join("%s=%s" % (k, v) for k, v in fig.items() if k.startswith("h"))


def write_cloud(path, X):
    """Writes a cloud as the children read it: its shape as two little-endian
    int64, then the float64 coordinates row by row."""
    with open(path, "wb") as f:
        f.write(struct.pack("<qq", *X.shape))
        f.write(np.ascontiguousarray(X, dtype="<f8").tobytes())


def use_build_dir(build_dir):
    """Makes the Python children import the module from build_dir/python (a
    CMake build directory, e.g. build/dev); without one the installed package
    is used."""
    if build_dir:  # the children inherit the environment
        module_dir = os.path.join(os.path.abspath(build_dir), "python")
        os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, os.environ.get("PYTHONPATH")]))


class ChildFailed(RuntimeError):
    """A child that exited with a failure; last_line is the last line of its
    error output (or its exit status)."""

    def __init__(self, argv, returncode, stderr):
        super().__init__("%s failed: %s" % (argv[0], stderr))
        self.last_line = (stderr.strip().splitlines() or ["exit %d" % returncode])[-1]


def run_child(argv, cap_mb=None):
    """Runs a child, single-threaded; returns its output, or raises ChildFailed.
    With cap_mb its address space is capped at that many MiB, so a program that
    would exhaust the machine fails instead. Each child reports its own peak
    resident memory (VmHWM): the rusage maximum would include the memory of the
    forked interpreter before exec."""
    cap = None if cap_mb is None else cap_mb << 20
    limit = None if cap is None else (lambda: resource.setrlimit(resource.RLIMIT_AS, (cap, cap)))
    proc = subprocess.run(argv, capture_output=True, env={**os.environ, **SINGLE_THREAD}, preexec_fn=limit)
    if proc.returncode != 0:
        raise ChildFailed(argv, proc.returncode, proc.stderr.decode())
    return proc.stdout.decode().strip()


def best_of(repeat, argv, read, key, cap_mb=None):
    """The figures (read from the child's output) of the run with the smallest
    figures[key] among `repeat` runs of a child."""
    best = None
    for _ in range(repeat):
        fig = read(run_child(argv, cap_mb))
        if best is None or float(fig[key]) < float(best[key]):
            best = fig
    return best


def build_driver(name="vr_cohomology_bench"):
    """Builds bench/<name>.cpp with the project's release flags; returns its path."""
    return subprocess.run([os.path.join(ROOT, "bench", "build-driver"), name],
                          check=True, stdout=subprocess.PIPE, text=True).stdout.strip()


def best_interleaved(repeat, programs, key):
    """For each program of (name, argv, read) its figures (read from the
    child's output) of the run with the smallest figures[key] among `repeat`
    runs; the programs run in turn, so that every one sees the same load."""
    best = {}
    for _ in range(repeat):
        for program, argv, read in programs:
            fig = read(run_child(argv))
            if program not in best or float(fig[key]) < float(best[program][key]):
                best[program] = fig
    return best


def parse(line):
    return dict(item.split("=", 1) for item in line.split())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver")
    parser.add_argument("--repeat", type=int, default=3, help="runs per program; the best time is kept")
    args = parser.parse_args()
    driver = args.driver or build_driver()
    with tempfile.TemporaryDirectory() as tmp:
        print("%-26s %-30s %10s %10s %9s   %s" % ("case", "program", "total ms", "core ms", "peak MiB", "pairs (finite+essential)"))
        for name, make, maxdim, radius in CASES:
            path = os.path.join(tmp, "points.bin")
            write_cloud(path, make())
            rows = []
            for mode in ("condensed", "lists"):
                fig = best_of(args.repeat, [driver, path, str(maxdim), radius, mode], parse, "total_ms")
                peak = float(fig["peak_mib"])
                pairs = " ".join("%s=%s" % (k, v) for k, v in fig.items() if k.startswith("h"))
                rows.append(("trelk (%s)" % mode, float(fig["total_ms"]), float(fig["engine_ms"]), peak, pairs))
            ripser_figs = {}
            for mode in ("points", "core"):
                ripser_figs[mode] = best_of(args.repeat, [sys.executable, "-c", RIPSER_CHILD, mode, path, str(maxdim),
                                                          radius], json.loads, "ms")
            base = json.loads(run_child([sys.executable, "-c", RIPSER_CHILD, "baseline", path, "0", "0"]))["peak"]
            fig = ripser_figs["points"]
            peak = fig["peak"]
            pairs = " ".join("%s=%s" % (k, v) for k, v in fig.items() if k.startswith("h"))
            rows.append(("ripser.py (baseline %.0f MiB)" % base, fig["ms"], ripser_figs["core"]["ms"], peak, pairs))
            for program, total, core, peak, pairs in rows:
                print("%-26s %-30s %10.1f %10.1f %9.1f   %s" % (name, program, total, core, peak, pairs))
            ours = rows[0]
            print("%-26s %-30s %10.2f %10.2f %9s" % (name, "ratio trelk/ripser", ours[1] / rows[-1][1],
                                                      ours[2] / rows[-1][2], ""))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
