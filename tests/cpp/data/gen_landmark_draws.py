"""Generates landmark_draws.txt: expected landmark draws and selections.

An independent model of the landmark strategies on numpy's MT19937 raw stream
(the generator of RandomState(42): the standard 32-bit Mersenne Twister seeded
by init_genrand). Maxmin is checked against a numpy farthest-point reference,
density radii against scikit-learn's nearest neighbours.

Run from this directory: python3 gen_landmark_draws.py
"""
import math
import sys

import numpy as np
from sklearn.neighbors import NearestNeighbors

MASK64 = (1 << 64) - 1
DBL_MAX = sys.float_info.max


class Stream:
    """Raw 32-bit outputs of MT19937 seeded with one 32-bit value."""

    def __init__(self, seed):
        self.bits = np.random.MT19937()
        self.bits.state = np.random.RandomState(seed).get_state(legacy=False)

    def next(self):
        return int(self.bits.random_raw())


def draw_int(g, lo, hi):
    if lo == hi:
        return lo
    r = (hi - lo + 1) & MASK64
    w = 64 if r == 0 else (r - 1).bit_length()
    while True:
        if w <= 32:
            c = g.next() & ((1 << w) - 1)
        else:
            w0 = w // 2
            w1 = w - w0
            high = g.next() & ((1 << w0) - 1)
            low = g.next() & ((1 << w1) - 1)
            c = (high << w1) + low
        if r == 0 or c < r:
            return lo + c


def shuffle(g, v):
    m = len(v)
    for i in range(m - 1):
        j = i + draw_int(g, 0, m - 1 - i)
        if j != i:
            v[i], v[j] = v[j], v[i]


def draw_real(g):
    x1 = float(g.next())
    x2 = float(g.next())
    return (x1 + x2 * 4294967296.0) / 18446744073709551616.0


def select_random(n, k):
    v = list(range(n))
    shuffle(Stream(42), v)
    return v[: min(n, k)]


def guarded_sq(a, b):
    s = 0.0
    for x, y in zip(a, b):
        d = float(x) - float(y)
        try:
            t = d * d
        except OverflowError:
            return math.inf
        if not math.isfinite(t) or s > DBL_MAX - t:
            return math.inf
        s += t
    return s


def maxmin_numpy(X, k):
    """Farthest-point selection with numpy, first point from the model's draw."""
    n = len(X)
    out = [draw_int(Stream(42), 0, n - 1)]
    nearest = np.full(n, np.inf)
    for _ in range(k - 1):
        last = out[-1]
        nearest[last] = -np.inf
        d = np.sqrt(((X - X[last]) ** 2).sum(axis=1))
        mask = np.ones(n, dtype=bool)
        mask[out] = False
        nearest[mask] = np.minimum(nearest[mask], d[mask])
        out.append(int(np.argmax(nearest)))  # first largest entry
    return out


def density_weights(X):
    n = len(X)
    w = []
    for i in range(n):
        kept = sorted(s for s in (guarded_sq(X[i], X[j]) for j in range(n) if j != i) if math.isfinite(s))[:10]
        w.append(1.0 / (math.sqrt(kept[-1]) + 1e-10) if kept else 0.0)
    return w


def density(X, k):
    n = len(X)
    if n < 2:
        return select_random(n, k)
    w = density_weights(X)
    total = 0.0
    for x in w:
        total += x
    target = min(n, k)
    out, held = [], set()
    if total > 0.0:
        cum, run = [], 0.0
        for i in range(n - 1):
            run += w[i] / total
            cum.append(run)
        drawable = set()
        for i in range(n):
            before = cum[i - 1] if i > 0 else 0.0
            slot = cum[i] > before if i + 1 < n else before < 1.0
            if w[i] > 0.0 and slot:
                drawable.add(i)
        g = Stream(42)
        while True:
            u = draw_real(g)
            idx = next((i for i, c in enumerate(cum) if u < c), n - 1)
            if idx not in held:
                held.add(idx)
                out.append(idx)
            if len(out) >= target or drawable <= held:
                break
    for idx in select_random(n, n):
        if len(out) >= target:
            break
        if idx not in held:
            held.add(idx)
            out.append(idx)
    return out


def to_index(v):
    if not v > 0.0:
        return 0
    if v >= 18446744073709551616.0:
        return MASK64
    return int(v)


def grid_cells(X, k):
    """Middle member of every cell, in the order of the cells' first members."""
    n, dim = X.shape
    lo = [min(float(x) for x in X[:, c]) for c in range(dim)]
    hi = [max(float(x) for x in X[:, c]) for c in range(dim)]
    width = [(h - l) / math.sqrt(float(k)) for l, h in zip(lo, hi)]
    width = [1.0 if x == 0.0 else x for x in width]
    members = {}
    for i in range(n):
        key = 0
        for c in range(dim):
            q = to_index((float(X[i, c]) - lo[c]) / width[c])
            key = (key * 73856093 + q * 19349663) & MASK64
        members.setdefault(key, []).append(i)
    return [m[len(m) // 2] for m in members.values()]


def grid_tail(X, k, middles):
    n = len(X)
    rest = [i for i in range(n) if i not in set(middles)]
    seed = ((n * 2654435761) & 0xFFFFFFFF) ^ ((k * 2135587861) & 0xFFFFFFFF)
    shuffle(Stream(seed), rest)
    return rest[: k - len(middles)]


def fmt(values):
    return " ".join(repr(float(v)) if isinstance(v, float) else str(v) for v in values)


def main():
    lines = ["# generated by gen_landmark_draws.py; do not edit"]
    g = Stream(42)
    lines.append("raw : " + fmt(g.next() for _ in range(8)))

    for lo, hi in [(0, 9), (0, 999), (0, 19999), (0, 2**32 - 1), (0, 2**32), (7, 2**40 + 6),
                   (0, 2**64 - 1), (2**63, 2**64 - 1), (0, 2**63), (5, 6)]:
        g = Stream(42)
        lines.append(f"int {lo} {hi} : " + fmt(draw_int(g, lo, hi) for _ in range(12)))

    for n in [2, 5, 10, 37, 1000]:
        lines.append(f"shuffle {n} : " + fmt(select_random(n, n)))

    g = Stream(42)
    lines.append("real : " + fmt(draw_real(g) for _ in range(10)))

    clouds = {
        "uniform3": np.random.default_rng(7).random((300, 3)),
        "lattice2": np.array([[float(i), float(j)] for i in range(6) for j in range(6)]),
        "blobs2": np.concatenate([np.random.default_rng(11).normal(0.0, 0.05, (80, 2)),
                                  np.random.default_rng(12).normal(1.0, 0.4, (40, 2))]),
        "duplicates1": np.array([[0.25]] * 12 + [[float(x)] for x in np.random.default_rng(3).random(18)]),
        "overflow1": np.array([[0.0], [1.0], [2.0], [1e200], [-1e200]]),
        "allfar1": np.array([[0.0], [1e200], [-1e200]]),
        "equal2": np.full((9, 2), 0.5),
        "threespots2": np.array([[0.0, 0.0], [1.0, 1.0], [1.0, 0.0]] * 17)[:50],
    }
    for name, X in clouds.items():
        n, dim = X.shape
        lines.append(f"cloud {name} {n} {dim} : " + fmt(float(x) for x in X.ravel()))

    for name, k in [("uniform3", 25), ("lattice2", 12), ("blobs2", 30)]:
        lines.append(f"maxmin {name} {k} : " + fmt(maxmin_numpy(clouds[name], k)))

    # Sanity check of the model's radii against an independent neighbour search.
    X = clouds["blobs2"]
    dist, _ = NearestNeighbors(n_neighbors=11).fit(X).kneighbors(X)
    w = density_weights(X)
    assert np.allclose(1.0 / (dist[:, 10] + 1e-10), w, rtol=1e-12)

    for name, k in [("blobs2", 15), ("blobs2", 120), ("duplicates1", 12), ("overflow1", 5), ("allfar1", 2)]:
        lines.append(f"density {name} {k} : " + fmt(density(clouds[name], k)))

    for name, k in [("uniform3", 16), ("blobs2", 9)]:
        lines.append(f"grid_middles {name} {k} : " + fmt(sorted(grid_cells(clouds[name], k))))
    for name, k in [("equal2", 4), ("threespots2", 10)]:
        middles = grid_cells(clouds[name], k)
        assert len(middles) < k
        lines.append(f"grid_middles {name} {k} : " + fmt(sorted(middles)))
        lines.append(f"grid_tail {name} {k} : " + fmt(grid_tail(clouds[name], k, middles)))

    with open("landmark_draws.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
