#!/usr/bin/env python3
"""Generates tests/cpp/data/spectral_complexes.txt for the tests under
tests/cpp/spectral/: small simplicial complexes given by all of their
simplices (listed in a shuffled insertion order), with
- their Betti numbers over the reals from gudhi,
- the non-zero entries of the signed boundary matrix over all simplices
  (simplices sorted by dimension, then vertex list; the face without the
  vertex at position k has sign (-1)^k),
- the eigenvalues of the Hodge Laplacians B_d^T B_d + B_{d+1} B_{d+1}^T from
  numpy.linalg.eigh,
- the eigenvalues of the Dirac operator [[0, B^T], [B, 0]] as +-sigma for the
  singular values sigma of B (scipy.linalg.svdvals),
- a few heat kernels expm(-t L_d) from scipy.linalg.expm;
and matrices given by an integer formula that the tests reproduce, with
their eigenvalues from numpy.linalg.eigh (of the symmetrised matrix).
Run once from this directory."""
import itertools
import random

import gudhi
import numpy as np
import scipy.linalg


def closure(tops):
    faces = set()
    for top in tops:
        for k in range(1, len(top) + 1):
            faces.update(itertools.combinations(sorted(top), k))
    return sorted(faces, key=lambda s: (len(s), s))


def boundary(simplices):
    index = {s: i for i, s in enumerate(simplices)}
    n = len(simplices)
    b = np.zeros((n, n))
    for col, s in enumerate(simplices):
        if len(s) > 1:
            for k in range(len(s)):
                b[index[s[:k] + s[k + 1:]], col] = (-1) ** k
    return b


def hodge_laplacians(simplices, b):
    dims = np.array([len(s) - 1 for s in simplices])
    top = dims.max()
    out = []
    for d in range(top + 1):
        cols = np.flatnonzero(dims == d)
        lap = np.zeros((len(cols), len(cols)))
        if d > 0:
            block = b[np.ix_(np.flatnonzero(dims == d - 1), cols)]
            lap += block.T @ block
        if d < top:
            block = b[np.ix_(cols, np.flatnonzero(dims == d + 1))]
            lap += block @ block.T
        out.append(lap)
    return out


def betti(simplices, top):
    st = gudhi.SimplexTree()
    for s in simplices:
        st.insert(list(s))
    st.compute_persistence(persistence_dim_max=True)
    numbers = st.betti_numbers()
    return numbers + [0] * (top + 1 - len(numbers))


def formula_matrix(n, symmetric):
    """Entries (((i+1)(j+1)*7 + 3i + 5j + n) mod 19 - 9) / 4, read with i <= j
    when symmetric: many equal magnitudes, all exactly representable."""
    a = np.zeros((n, n))
    for i in range(n):
        for j in range(n):
            r, c = (min(i, j), max(i, j)) if symmetric else (i, j)
            a[i, j] = (((r + 1) * (c + 1) * 7 + 3 * r + 5 * c + n) % 19 - 9) / 4
    return a


def numbers(values):
    return " ".join(repr(float(v)) for v in values)


torus = [tuple(sorted((i % 7, (i + 1) % 7, (i + 3) % 7))) for i in range(7)] + [
    tuple(sorted((i % 7, (i + 2) % 7, (i + 3) % 7))) for i in range(7)]
complexes = {
    "filled_triangle": [(0, 1, 2)],
    "hollow_triangle": [(0, 1), (0, 2), (1, 2)],
    "hollow_square": [(0, 1), (1, 2), (2, 3), (0, 3)],
    "tetrahedron_boundary": list(itertools.combinations(range(4), 3)),
    "octahedron": [(a, b, c) for a in (0, 1) for b in (2, 3) for c in (4, 5)],
    "torus": torus,
    "two_components_loop": [(0, 1), (0, 2), (1, 2), (3, 4)],
}
heat_kernels = [("hollow_square", 0, 0.5), ("octahedron", 0, 3.0), ("torus", 1, 1.0), ("two_components_loop", 0, 1.0)]

rng = random.Random(26)
with open("spectral_complexes.txt", "w") as f:
    f.write("# complex NAME / simplex V... (insertion order) / betti B... / entry FACE SIMPLEX SIGN /\n"
            "# laplacian D : eigenvalues / dirac : eigenvalues / heat D T : row-major entries / end\n"
            "# matrix N symmetric|general : eigenvalues of the symmetrised formula matrix\n")
    for name, tops in complexes.items():
        simplices = closure(tops)
        b = boundary(simplices)
        assert not (b @ b).any(), name
        laps = hodge_laplacians(simplices, b)
        top = len(laps) - 1
        bettis = betti(simplices, top)
        for d, lap in enumerate(laps):
            assert lap.shape[0] - np.linalg.matrix_rank(lap) == bettis[d], name
        f.write(f"complex {name}\n")
        shuffled = list(simplices)
        rng.shuffle(shuffled)
        for s in shuffled:
            f.write("simplex " + " ".join(map(str, s)) + "\n")
        f.write("betti " + " ".join(map(str, bettis)) + "\n")
        for face, col in zip(*np.nonzero(b)):
            f.write(f"entry {face} {col} {int(b[face, col])}\n")
        for d, lap in enumerate(laps):
            f.write(f"laplacian {d} : {numbers(np.linalg.eigh(lap)[0])}\n")
        sigma = scipy.linalg.svdvals(b)
        f.write(f"dirac : {numbers(np.sort(np.concatenate([sigma, -sigma])))}\n")
        for hname, d, t in heat_kernels:
            if hname == name:
                f.write(f"heat {d} {t!r} : {numbers(scipy.linalg.expm(-t * laps[d]).ravel())}\n")
        f.write("end\n")
    for n, symmetric in [(5, True), (12, True), (25, True), (40, True), (9, False)]:
        a = formula_matrix(n, symmetric)
        values = np.linalg.eigh(0.5 * (a + a.T))[0]
        f.write(f"matrix {n} {'symmetric' if symmetric else 'general'} : {numbers(values)}\n")
