#!/usr/bin/env python3
"""Generates tests/cpp/data/cellular_homology.txt for
tests/cpp/core/cellular_complex_test.cpp: triangulations of the circle, the
sphere, the torus and the real projective plane written as cells (vertices,
then edges, then triangles; a cell's boundary lists its faces without vertex
0, 1, 2 in that order; equal cells are one cell, so vertex i lists cell 0
2i times, which adds +1 -1 pairs that cancel), with the block ranks of the signed boundary matrix from
numpy.linalg.matrix_rank and the Betti numbers from gudhi (field Z/11, which
agrees with the reals on these spaces). Run once from this directory."""
import itertools

import gudhi
import numpy as np


def closure(top):
    faces = set()
    for simplex in top:
        for k in range(1, len(simplex) + 1):
            faces.update(itertools.combinations(sorted(simplex), k))
    return sorted(faces, key=lambda s: (len(s), s))


def cells_of(simplices):
    index = {s: i for i, s in enumerate(simplices)}
    cells = []
    for i, s in enumerate(simplices):
        boundary = [0] * (2 * i) if len(s) == 1 else [index[s[:j] + s[j + 1:]] for j in range(len(s))]
        cells.append((len(s) - 1, boundary))
    return cells


def block_ranks(cells):
    top = max(d for d, _ in cells)
    by_dim = [[i for i, (d, _) in enumerate(cells) if d == k] for k in range(top + 1)]
    ranks = []
    for k in range(top):
        rows, cols = by_dim[k], by_dim[k + 1]
        m = np.zeros((len(rows), len(cols)))
        for c, cell in enumerate(cols):
            for j, b in enumerate(cells[cell][1]):
                if b in rows:
                    m[rows.index(b), c] += 1 if j % 2 == 0 else -1
        ranks.append(int(np.linalg.matrix_rank(m)))
    full = np.zeros((len(cells), len(cells)))
    for c, (_, boundary) in enumerate(cells):
        for j, b in enumerate(boundary):
            full[b, c] += 1 if j % 2 == 0 else -1
    return ranks, int(np.linalg.matrix_rank(full)), [len(x) for x in by_dim]


def gudhi_betti(simplices, top):
    st = gudhi.SimplexTree()
    for s in simplices:
        st.insert(list(s))
    st.compute_persistence(homology_coeff_field=11, persistence_dim_max=True)
    betti = st.betti_numbers()
    return betti + [0] * (top + 1 - len(betti))


spaces = {
    "circle": [(0, 1), (0, 2), (1, 2)],
    "sphere": list(itertools.combinations(range(4), 3)),
    "torus": [tuple(sorted(((i) % 7, (i + 1) % 7, (i + 3) % 7))) for i in range(7)]
    + [tuple(sorted(((i) % 7, (i + 2) % 7, (i + 3) % 7))) for i in range(7)],
    "projective_plane": [(0, 1, 2), (0, 2, 3), (0, 3, 4), (0, 4, 5), (0, 1, 5), (1, 2, 4), (2, 3, 5), (1, 3, 4),
                         (2, 4, 5), (1, 3, 5)],
}

with open("cellular_homology.txt", "w") as f:
    f.write("# complex NAME / cell DIM BOUNDARY... / counts / ranks (block d <- d+1) / full_rank / betti / end\n")
    for name, top_simplices in spaces.items():
        simplices = closure(top_simplices)
        cells = cells_of(simplices)
        ranks, full_rank, counts = block_ranks(cells)
        top = len(counts) - 1
        betti = gudhi_betti(simplices, top)
        assert betti == [counts[d] - (ranks[d - 1] if d else 0) - (ranks[d] if d < top else 0)
                         for d in range(top + 1)], name
        f.write(f"complex {name}\n")
        for d, boundary in cells:
            f.write(" ".join(["cell", str(d)] + [str(b) for b in boundary]) + "\n")
        f.write("counts " + " ".join(map(str, counts)) + "\n")
        f.write("ranks " + " ".join(map(str, ranks)) + "\n")
        f.write(f"full_rank {full_rank}\n")
        f.write("betti " + " ".join(map(str, betti)) + "\n")
        f.write("end\n")
