"""Diagrams of pytrelk_internal against independent references: minimum spanning
trees (scipy) for H0, gudhi's Rips persistence over Z/2 for point clouds,
gudhi's simplex-tree persistence for event streams, ripser.py when installed.

Conventions of the point-cloud diagrams: deaths in dimension >= 1 and births in
dimension >= 2 are quantised to millionths, and pairs living less than 1e-5 are
dropped. So reference pairs below that cut are dropped, pairs within 2e-6 of it
are skipped on both sides, and quantised values agree within 6e-7 (exact ones
within 1e-9). Radii stay at least 1e-6 away from every pairwise distance."""
import itertools
import math

import gudhi
import numpy as np
import pytest
import ripser
from scipy.sparse.csgraph import minimum_spanning_tree
from scipy.spatial.distance import cdist, pdist

import pytrelk_internal as pti


INF = float("inf")
CUT = 1e-5
BAND = 2e-6


def options(max_dim, radius):
    o = pti.PersistenceOptions()
    o.max_dim = max_dim
    o.max_radius = radius
    return o


def random_cloud(n, dim, seed):
    return np.random.default_rng(seed).random((n, dim))


def noisy_circle(n, seed, noise=0.05):
    rng = np.random.default_rng(seed)
    t = rng.uniform(0, 2 * np.pi, n)
    return np.column_stack([np.cos(t), np.sin(t)]) + rng.normal(scale=noise, size=(n, 2))


def noisy_sphere(n, seed, noise=0.02):
    rng = np.random.default_rng(seed)
    v = rng.normal(size=(n, 3))
    return v / np.linalg.norm(v, axis=1, keepdims=True) + rng.normal(scale=noise, size=(n, 3))


def octahedron():
    return np.vstack([np.eye(3), -np.eye(3)])


def assert_radius_clear_of_distances(X, radius):
    if math.isfinite(radius):
        assert np.min(np.abs(pdist(X) - radius)) >= 1e-6, "pick another radius"


def gudhi_rips(X, radius, max_dim):
    tree = gudhi.RipsComplex(points=X, max_edge_length=radius).create_simplex_tree(max_dimension=max_dim + 1)
    tree.compute_persistence(homology_coeff_field=2, persistence_dim_max=True)
    return [(float(b), float(d), k) for k in range(max_dim + 1)
            for b, d in tree.persistence_intervals_in_dimension(k)]


def near_cut(pair):
    return math.isfinite(pair[1]) and abs(pair[1] - pair[0] - CUT) <= BAND


def tolerances(dim):
    """(birth, death) tolerances: values quantised to millionths get 6e-7."""
    return (1e-9 if dim <= 1 else 6e-7), (1e-9 if dim == 0 else 6e-7)


def assert_same_diagram(ours, reference):
    """Pair-for-pair agreement after the conventions above."""
    ours = sorted(p for p in ours if not near_cut(p))
    reference = sorted(p for p in reference if not near_cut(p) and not (p[1] - p[0] < CUT))
    assert len(ours) == len(reference), (
        [sum(p[2] == k for p in ours) for k in range(4)], [sum(p[2] == k for p in reference) for k in range(4)])
    unmatched = list(ours)
    for birth, death, dim in reference:
        tb, td = tolerances(dim)
        match = next((p for p in unmatched if p[2] == dim and abs(p[0] - birth) <= tb and
                      (p[1] == death if math.isinf(death) else abs(p[1] - death) <= td)), None)
        assert match is not None, ("no pair for", (birth, death, dim))
        unmatched.remove(match)


def essential_counts(pairs):
    top = max((p[2] for p in pairs), default=0)
    return [sum(1 for p in pairs if p[2] == k and math.isinf(p[1])) for k in range(top + 1)]


# --- H0 against minimum spanning trees --------------------------------------

# 150 points take the small-input path, 260 the standard radius-graph path.
@pytest.mark.parametrize("n", [150, 260])
@pytest.mark.parametrize("dim", [2, 3])
def test_h0_deaths_are_minimum_spanning_tree_edges(n, dim):
    X = random_cloud(n, dim, seed=n + dim)
    result = pti.compute_persistence(X, options(1, INF))
    h0 = [p for p in result["pairs"] if p[2] == 0]
    deaths = sorted(p[1] for p in h0 if math.isfinite(p[1]))
    weights = minimum_spanning_tree(cdist(X, X)).data
    np.testing.assert_allclose(deaths, np.sort(weights[weights >= CUT]), rtol=0, atol=1e-12)
    assert [p for p in h0 if math.isinf(p[1])] == [(0.0, INF, 0)]
    assert all(p[0] == 0.0 for p in h0)
    assert result["betti_numbers"][0] == 1


# --- point clouds against gudhi's Rips persistence ---------------------------

CLOUDS = [
    ("random n=50 R3", lambda: random_cloud(50, 3, 11), 0.3, 1),
    ("random n=150 R3", lambda: random_cloud(150, 3, 12), 0.3, 1),
    ("random n=260 R3", lambda: random_cloud(260, 3, 13), 0.2, 1),
    ("random n=60 R3 K=2", lambda: random_cloud(60, 3, 14), 0.5, 2),
    ("random n=120 R3 K=2", lambda: random_cloud(120, 3, 15), 0.3, 2),
    ("random n=250 R3 K=2", lambda: random_cloud(250, 3, 16), 0.3, 2),
    ("random n=40 R4 K=3", lambda: random_cloud(40, 4, 17), 0.7, 3),
    ("circle n=300", lambda: noisy_circle(300, 18), 0.5, 1),
    ("circle n=120 r=inf", lambda: noisy_circle(120, 19), INF, 1),
    ("sphere n=200", lambda: noisy_sphere(200, 20), 0.75, 2),
    ("octahedron", octahedron, 1.5, 2),
    ("octahedron of side 1", lambda: octahedron() * math.sqrt(0.5), 1.2, 2),
]


@pytest.mark.parametrize("make,radius,max_dim", [c[1:] for c in CLOUDS], ids=[c[0] for c in CLOUDS])
def test_point_clouds_agree_with_gudhi(make, radius, max_dim):
    X = make()
    assert_radius_clear_of_distances(X, radius)
    result = pti.compute_persistence(X, options(max_dim, radius))
    reference = gudhi_rips(X, radius, max_dim)
    assert_same_diagram(result["pairs"], reference)
    assert result["betti_numbers"] == essential_counts(result["pairs"])


# --- extreme clouds against gudhi ---------------------------------------------

def tight_cluster():
    """30 spread points and 8 within 1e-6: the cluster's cycles are born at
    exact lengths below 5e-7 and die at diameters that round to 0."""
    rng = np.random.RandomState(0)
    return np.r_[rng.rand(30, 2), 0.5 + 1e-6 * rng.rand(8, 2)]


def far_apart():
    """Three points close to the coordinate bound of the plane (about 2.37e153)."""
    return np.array([[0.0, 0.0], [2e153, 0.0], [0.0, -1.5e153]])


def with_copies(X, seed):
    """X with up to four extra copies of about half its points, shuffled in."""
    rng = np.random.default_rng(seed)
    extra = rng.integers(1, 5, len(X)) * (rng.random(len(X)) < 0.5)
    Y = np.repeat(X, 1 + extra, axis=0)
    return Y[rng.permutation(len(Y))]


EXTREME_CLOUDS = [
    ("tight cluster", tight_cluster, 1.0, 1),
    ("tight cluster K=2", tight_cluster, 1.0, 2),
    ("far apart", far_apart, INF, 1),
    ("copies, small-input path", lambda: with_copies(random_cloud(70, 3, 21), 22), 0.3, 2),
    ("copies, standard path", lambda: with_copies(random_cloud(150, 3, 23), 24), 0.3, 1),
    ("copies, no threshold", lambda: with_copies(random_cloud(20, 3, 25), 26), INF, 2),
    # 60 copies of one point: more than 64 neighbours, so the standard path.
    ("copies of one point", lambda: np.vstack([random_cloud(40, 2, 27), np.full((60, 2), 0.5)]), 0.3, 1),
]


@pytest.mark.parametrize("make,radius,max_dim", [c[1:] for c in EXTREME_CLOUDS], ids=[c[0] for c in EXTREME_CLOUDS])
def test_extreme_clouds_agree_with_gudhi(make, radius, max_dim):
    X = make()
    assert_radius_clear_of_distances(X, radius)
    result = pti.compute_persistence(X, options(max_dim, radius))
    assert [p for p in result["pairs"] if p[1] < p[0]] == []
    assert_same_diagram(result["pairs"], gudhi_rips(X, radius, max_dim))
    assert result["betti_numbers"] == essential_counts(result["pairs"])


def test_shapes_have_their_known_classes():
    circle = pti.compute_persistence(noisy_circle(300, 18), options(1, INF))
    h1 = sorted((p[1] - p[0] for p in circle["pairs"] if p[2] == 1), reverse=True)
    assert h1[0] > 1.0 and h1[1] < 0.1
    sphere = pti.compute_persistence(noisy_sphere(200, 20), options(2, 0.75))
    assert sphere["betti_numbers"] == [1, 0, 1]
    octa = pti.compute_persistence(octahedron(), options(2, 1.5))
    assert [p for p in octa["pairs"] if p[2] == 2] == [(pytest.approx(1.414214, abs=1e-12), INF, 2)]
    assert octa["betti_numbers"] == [1, 0, 1]


@pytest.mark.parametrize("n,radius", [(150, 0.3), (260, 0.25)])
def test_point_clouds_agree_with_ripser(n, radius):
    X = random_cloud(n, 3, seed=n)
    assert_radius_clear_of_distances(X, radius)
    ours = sorted(p for p in pti.compute_persistence(X, options(1, radius))["pairs"] if not near_cut(p))
    reference = sorted((float(b), float(d), k) for k, dgm in
                       enumerate(ripser.ripser(X, maxdim=1, thresh=radius, coeff=2)["dgms"])
                       for b, d in dgm if d - b >= CUT and not near_cut((b, d)))
    assert len(ours) == len(reference)
    for (b, d, k), (rb, rd, rk) in zip(ours, reference):
        # ripser.py computes in float32.
        assert k == rk and abs(b - rb) <= 2e-6 + 1e-6 * abs(rb)
        assert d == rd if math.isinf(rd) else abs(d - rd) <= 2e-6 + 1e-6 * abs(rd)


# --- high dimensions on many points against gudhi -----------------------------

def clusters(n, sizes, seed, width=0.004):
    """n points: clusters of the given sizes (in squares of the given width)
    among points spread over the unit square."""
    rng = np.random.default_rng(seed)
    parts = [rng.random((n - sum(sizes), 2))]
    parts += [rng.random(2) + (rng.random((size, 2)) - 0.5) * width for size in sizes]
    return np.vstack(parts)


# Small complexes on many points, asked for high dimensions. Only dimensions
# up to half the degeneracy of the radius graph are reduced (up to the
# degeneracy where edges round to 0 millionths), and their simplices need
# 64-bit indices (the planes and cubes), 128-bit ones (the clusters) or more
# (the cluster within 1e-7: the explicit flag complex). Capped variants get
# gudhi up to their cap.
HIGH_DIMENSION_CLOUDS = [
    ("plane n=1000 K=6", lambda: random_cloud(1000, 2, 0), 0.05, 6, "compute_persistence"),
    ("plane n=1000 K=20 cohomology", lambda: random_cloud(1000, 2, 0), 0.05, 20,
     "compute_persistence_cohomology"),
    ("cube n=100 K=20", lambda: random_cloud(100, 3, 0), 0.3, 20, "compute_persistence"),
    ("cube n=400 K=20", lambda: random_cloud(400, 3, 1), 0.15, 20, "compute_persistence"),
    ("plane n=5000 ph4", lambda: random_cloud(5000, 2, 7), 0.0145, 20, "compute_persistence_ph4"),
    ("plane n=2000 ph5", lambda: random_cloud(2000, 2, 3), 0.03, 20, "compute_persistence_ph5"),
    ("plane n=2000 ph6", lambda: random_cloud(2000, 2, 3), 0.03, 20, "compute_persistence_ph6"),
    ("clusters n=3000 K=20", lambda: clusters(3000, [14, 12, 12], 5), 0.0101, 20, "compute_persistence"),
    ("clusters n=4000 K=20", lambda: clusters(4000, [14], 8), 0.01, 20, "compute_persistence"),
    ("clusters n=4000 ph6", lambda: clusters(4000, [14], 8), 0.01, 20, "compute_persistence_ph6"),
    ("cluster within 1e-7 n=4000 K=20", lambda: clusters(4000, [14], 8, width=1e-7), 0.01, 20,
     "compute_persistence"),
]
CAPS = {"compute_persistence_ph4": 4, "compute_persistence_ph5": 5, "compute_persistence_ph6": 6}


@pytest.mark.parametrize("make,radius,max_dim,entry", [c[1:] for c in HIGH_DIMENSION_CLOUDS],
                         ids=[c[0] for c in HIGH_DIMENSION_CLOUDS])
def test_high_dimensions_on_many_points_agree_with_gudhi(make, radius, max_dim, entry):
    X = make()
    assert_radius_clear_of_distances(X, radius)
    result = getattr(pti, entry)(X, options(max_dim, radius))
    reference = gudhi_rips(X, radius, min(max_dim, CAPS.get(entry, max_dim)))
    assert_same_diagram(result["pairs"], reference)
    assert result["betti_numbers"] == essential_counts(result["pairs"])
    assert any(p[2] >= 1 for p in result["pairs"])


# --- event streams against gudhi's simplex tree -------------------------------

def random_flag_complex(rng, n_vertices, p_edge, top_dim):
    edges = {e for e in itertools.combinations(range(n_vertices), 2) if rng.random() < p_edge}
    simplices = [(v,) for v in range(n_vertices)] + sorted(edges)
    for k in range(3, top_dim + 2):
        simplices += [s for s in itertools.combinations(range(n_vertices), k)
                      if all(e in edges for e in itertools.combinations(s, 2))]
    return simplices


def event_stream(rng, simplices):
    """Adds in an order with faces first (shuffled within a dimension, vertex
    lists shuffled too), then removes some maximal simplices."""
    events = []
    for dim in range(max(len(s) for s in simplices)):
        layer = [list(s) for s in simplices if len(s) == dim + 1]
        rng.shuffle(layer)
        for s in layer:
            rng.shuffle(s)
            events.append(("add", s))
    present = set(simplices)
    for s in sorted(simplices, key=len, reverse=True):
        has_coface = any(len(t) > len(s) and set(s) <= set(t) for t in present)
        if not has_coface and len(s) > 1 and rng.random() < 0.3:
            events.append(("remove", list(s)))
            present.discard(s)
    return events, present


def gudhi_filtration_by_dimension(simplices, max_dim):
    tree = gudhi.SimplexTree()
    for s in simplices:
        tree.insert(list(s), filtration=float(len(s) - 1))
    tree.compute_persistence(homology_coeff_field=2, persistence_dim_max=True)
    return [(float(b), float(d), k) for k in range(max_dim + 1) for b, d in tree.persistence_intervals_in_dimension(k)]


@pytest.mark.parametrize("seed", range(8))
def test_event_streams_agree_with_gudhi(seed):
    rng = np.random.default_rng(seed)
    simplices = random_flag_complex(rng, n_vertices=9 + seed % 3, p_edge=0.55, top_dim=3)
    events, final = event_stream(rng, simplices)
    o = pti.PersistenceOptions()
    o.max_dim = 3
    result = pti.update_persistence(events, o)
    reference = gudhi_filtration_by_dimension(final, 3)
    assert sorted(result["pairs"]) == sorted(reference)
    assert result["betti_numbers"] == essential_counts(reference)


def gf2_rank(matrix):
    m = np.array(matrix, dtype=np.uint8) % 2
    rank = 0
    for col in range(m.shape[1] if m.size else 0):
        pivot = next((r for r in range(rank, m.shape[0]) if m[r, col]), None)
        if pivot is None:
            continue
        m[[rank, pivot]] = m[[pivot, rank]]
        for r in range(m.shape[0]):
            if r != rank and m[r, col]:
                m[r] ^= m[rank]
        rank += 1
    return rank


def gf2_betti(simplices):
    """beta_k = n_k - rank d_k - rank d_{k+1} over Z/2."""
    by_dim = {}
    for s in simplices:
        by_dim.setdefault(len(s) - 1, []).append(tuple(sorted(s)))
    top = max(by_dim)

    def rank(k):  # boundary from dimension k to k - 1
        if k <= 0 or k > top:
            return 0
        rows = {f: i for i, f in enumerate(by_dim[k - 1])}
        d = np.zeros((len(rows), len(by_dim[k])), dtype=np.uint8)
        for j, s in enumerate(by_dim[k]):
            for face in itertools.combinations(s, k):
                d[rows[face], j] = 1
        return gf2_rank(d)

    return [len(by_dim[k]) - rank(k) - rank(k + 1) for k in range(top + 1)]


def closure(*tops):
    faces = {f for t in tops for k in range(1, len(t) + 1) for f in itertools.combinations(sorted(t), k)}
    return sorted(faces, key=lambda s: (len(s), s))


@pytest.mark.parametrize("name,simplices,betti", [
    ("hollow triangle", [s for s in closure((0, 1, 2)) if len(s) < 3], [1, 1]),
    ("filled triangle", closure((0, 1, 2)), [1, 0, 0]),
    ("tetrahedron boundary", [s for s in closure((0, 1, 2, 3)) if len(s) < 4], [1, 0, 1]),
    ("two components", closure((0, 1), (2, 3, 4)), [2, 0, 0]),
])
def test_event_stream_betti_numbers(name, simplices, betti):
    assert gf2_betti(simplices) == betti
    result = pti.update_persistence([("add", list(s)) for s in simplices])
    # The list ends at the highest dimension that has a pair.
    ours = result["betti_numbers"]
    assert ours + [0] * (len(betti) - len(ours)) == betti
