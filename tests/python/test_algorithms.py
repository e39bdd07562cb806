"""trelk_extras.algorithms distances and neighbours against scipy's cdist, a
stable-argsort neighbour search and scikit-learn, and the exported C entry
points through ctypes (status codes, untouched outputs)."""
import ctypes

import numpy as np
import pytest
from scipy.spatial import cKDTree
from scipy.spatial.distance import cdist
from sklearn.neighbors import NearestNeighbors

import pytrelk_internal
import trelk_extras
from trelk_extras import algorithms

from capped_child import run_capped

RNG = np.random.default_rng(20240521)

PAIRWISE = {np.float32: algorithms.pairwise_distances_f32, np.float64: algorithms.pairwise_distances_f64}
KNN = {np.float32: algorithms.knn_f32, np.float64: algorithms.knn_f64}
DTYPES = [np.float32, np.float64]


def formula_distances(X):
    """The Euclidean distances in X's own precision, coordinate by coordinate:
    the difference, its square, then the addition, each rounded."""
    s = np.zeros((len(X), len(X)), dtype=X.dtype)
    for k in range(X.shape[1]):
        d = X[:, None, k] - X[None, :, k]
        s = s + d * d
    return np.sqrt(s)


def stable_knn(X, k):
    """Row i: the min(k, n - 1) nearest other points, ties by smaller index,
    padded with zeros to k columns."""
    n = len(X)
    row = min(k, n - 1) if n else 0
    D = formula_distances(X)
    np.fill_diagonal(D, np.inf)
    order = np.argsort(D, axis=1, kind="stable")[:, :row]
    distances = np.zeros((n, k), dtype=X.dtype)
    indices = np.zeros((n, k), dtype=np.uint64)
    distances[:, :row] = np.take_along_axis(D, order, axis=1)
    indices[:, :row] = order
    return distances, indices


def lattice(n, dim):
    """Integer points with many equal distances."""
    return ((np.arange(n * dim) * 7 + np.arange(n * dim) // 3) % 5).reshape(n, dim).astype(np.float64)


CLOUDS = {
    "1x3": RNG.random((1, 3)),
    "5x1": RNG.normal(size=(5, 1)),
    "37x7": RNG.random((37, 7)) * 10 - 5,
    "64x16": RNG.random((64, 16)),
    "203x17": RNG.normal(size=(203, 17)),
    "lattice 90x2": lattice(90, 2),
}


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda t: t.__name__)
@pytest.mark.parametrize("name", CLOUDS)
def test_pairwise_is_the_euclidean_formula(name, dtype):
    X = CLOUDS[name].astype(dtype)
    D = PAIRWISE[dtype](X)
    assert D.dtype == dtype and D.shape == (len(X), len(X)) and D.flags.c_contiguous
    np.testing.assert_array_equal(D, formula_distances(X))
    np.testing.assert_array_equal(D, D.T)
    assert not np.diag(D).any()
    np.testing.assert_allclose(D, cdist(X.astype(np.float64), X.astype(np.float64)),
                               rtol=1e-13 if dtype is np.float64 else 1e-6, atol=1e-12 if dtype is np.float64 else 1e-6)


def test_pairwise_converts_its_input():
    want = [[0.0, 5.0], [5.0, 0.0]]
    for dtype, fn in PAIRWISE.items():
        got = fn([[0, 0], [3, 4]])
        assert got.dtype == dtype
        np.testing.assert_array_equal(got, want)
    X = RNG.random((12, 6))
    # float64 into the float32 form, a strided view, integers, Fortran order.
    np.testing.assert_array_equal(algorithms.pairwise_distances_f32(X), formula_distances(X.astype(np.float32)))
    np.testing.assert_array_equal(algorithms.pairwise_distances_f64(X[::2, 1::2]), formula_distances(X[::2, 1::2]))
    ints = np.arange(12).reshape(4, 3)
    np.testing.assert_array_equal(algorithms.pairwise_distances_f64(ints), cdist(ints, ints))
    np.testing.assert_array_equal(algorithms.pairwise_distances_f64(np.asfortranarray(X)), formula_distances(X))
    empty = algorithms.pairwise_distances_f32(np.zeros((0, 3)))
    assert empty.shape == (0, 0) and empty.dtype == np.float32
    np.testing.assert_array_equal(algorithms.pairwise_distances_f64(np.zeros((3, 0))), np.zeros((3, 3)))


@pytest.mark.parametrize("call", [
    *[lambda p, f=f: f(p) for f in PAIRWISE.values()],
    *[lambda p, f=f: f(p, 2) for f in KNN.values()],
], ids=["pairwise_f32", "pairwise_f64", "knn_f32", "knn_f64"])
def test_points_must_be_two_dimensional(call):
    for points in (np.zeros(4), np.zeros((2, 2, 2)), 3.0):
        with pytest.raises(ValueError, match=r"^points must be a 2D array \(n, dim\)$"):
            call(points)


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda t: t.__name__)
def test_refused_values_give_the_functions_own_error(dtype):
    name = "f32" if dtype is np.float32 else "f64"
    too_large = 3e9 if dtype is np.float32 else 1e77  # beyond the safe range of one coordinate
    for bad in (np.nan, np.inf, -np.inf, too_large):
        X = np.array([[0.0], [1.0], [bad]])
        with pytest.raises(RuntimeError, match=rf"^pairwise_distances_{name} failed$"):
            PAIRWISE[dtype](X)
        with pytest.raises(RuntimeError, match=rf"^knn_{name} failed$"):
            KNN[dtype](X, 1)


def test_exhausted_memory_in_the_computation_raises_memory_error():
    # The computations copy the 800 MB of points (zero pages never touched)
    # into their own layout, which does not fit in the 256 MiB left.
    out = run_capped("""
import numpy as np
from trelk_extras import algorithms
points = np.zeros((1000, 100000))
lift = cap_address_space(256)
for call in (lambda: algorithms.pairwise_distances_f64(points), lambda: algorithms.knn_f64(points, 1)):
    try:
        call()
    except Exception as error:
        print(type(error).__name__)
""")
    assert out == "MemoryError\nMemoryError\n"


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda t: t.__name__)
@pytest.mark.parametrize("name", CLOUDS)
def test_knn_is_a_stable_argsort(name, dtype):
    X = CLOUDS[name].astype(dtype)
    n = len(X)
    for k in sorted({1, 4, max(n - 1, 0), n, n + 3}):
        distances, indices = KNN[dtype](X, k)
        assert distances.dtype == dtype and indices.dtype == np.uint64
        assert distances.shape == indices.shape == (n, k)
        want_distances, want_indices = stable_knn(X, k)
        np.testing.assert_array_equal(indices, want_indices, err_msg=f"k={k}")
        np.testing.assert_array_equal(distances, want_distances, err_msg=f"k={k}")


def test_knn_small_cases():
    line = [[0.0], [1.0], [3.0]]
    distances, indices = algorithms.knn_f64(line, 1)
    np.testing.assert_array_equal(distances, [[1.0], [1.0], [2.0]])
    np.testing.assert_array_equal(indices, [[1], [0], [1]])
    distances, indices = algorithms.knn_f64(line, 5)
    np.testing.assert_array_equal(distances, [[1, 3, 0, 0, 0], [1, 2, 0, 0, 0], [2, 3, 0, 0, 0]])
    np.testing.assert_array_equal(indices, [[1, 2, 0, 0, 0], [0, 2, 0, 0, 0], [1, 0, 0, 0, 0]])
    for k, shape in ((0, (3, 0)), (2, (3, 2))):
        assert all(a.shape == shape for a in algorithms.knn_f32(line, k))
    for a in algorithms.knn_f64(np.ones((1, 4)), 2):
        np.testing.assert_array_equal(a, [[0, 0]])
    for a in algorithms.knn_f32(np.zeros((0, 3)), 4):
        assert a.shape == (0, 4)
    # A 0-d integer with __index__ is an integer.
    assert algorithms.knn_f64(line, np.uint64(1))[1].shape == (3, 1)


def test_knn_agrees_with_scikit_learn_and_a_kd_tree():
    X = RNG.random((400, 5))
    k = 7
    distances, indices = algorithms.knn_f64(X, k)
    sk_distances, sk_indices = NearestNeighbors(n_neighbors=k, algorithm="brute").fit(X).kneighbors()
    np.testing.assert_array_equal(indices, sk_indices)
    np.testing.assert_allclose(distances, sk_distances, rtol=1e-6)
    tree_distances, tree_indices = cKDTree(X).query(X, k=k + 1)
    np.testing.assert_array_equal(indices, tree_indices[:, 1:])
    np.testing.assert_allclose(distances, tree_distances[:, 1:], rtol=1e-12)


@pytest.mark.parametrize("fn", KNN.values(), ids=["knn_f32", "knn_f64"])
def test_knn_k_must_be_a_reasonable_unsigned_integer(fn):
    points = np.zeros((3, 2))
    for bad in (-1, 2.0, "2", None):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            fn(points, bad)
    for huge in (2**60, 2**63, 2**64 - 1):
        with pytest.raises(ValueError, match=r"result of shape \(n, k\) is too large"):
            fn(points, huge)
    with pytest.raises(ValueError, match=r"result of shape \(n, k\) is too large"):
        fn(np.zeros((0, 2)), 2**61)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        fn(np.zeros((3, 2)), 2**64)


# --- the exported C entry points -------------------------------------------

LIB = ctypes.CDLL(trelk_extras.__file__)
SIZE = ctypes.c_size_t
PTR = ctypes.c_void_p
C_TYPES = {np.float32: "f32", np.float64: "f64"}


def c_function(name):
    fn = getattr(LIB, name)
    fn.restype = ctypes.c_int if name.endswith("_status") else None
    fn.argtypes = [PTR, SIZE, SIZE, PTR] if "pairwise" in name else [PTR, SIZE, SIZE, SIZE, PTR, PTR]
    return fn


def address(a):
    return None if a is None else a.ctypes.data


SENTINEL = -7.25


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda t: t.__name__)
def test_c_pairwise_writes_n_by_n_and_nothing_else(dtype):
    suffix = C_TYPES[dtype]
    X = RNG.random((9, 4)).astype(dtype)
    for name in (f"trelk_pairwise_distances_{suffix}", f"trelk_pairwise_distances_{suffix}_status"):
        out = np.full(81 + 3, SENTINEL, dtype=dtype)
        result = c_function(name)(address(X), 9, 4, address(out))
        assert result in (None, 0)
        np.testing.assert_array_equal(out[:81].reshape(9, 9), formula_distances(X))
        np.testing.assert_array_equal(out[81:], SENTINEL)


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda t: t.__name__)
def test_c_knn_writes_rows_of_the_effective_length(dtype):
    suffix = C_TYPES[dtype]
    X = np.array([[0.0, 0.0], [1.0, 0.0], [0.0, 3.0]], dtype=dtype)
    for name in (f"trelk_knn_{suffix}", f"trelk_knn_{suffix}_status"):
        distances = np.full(6 + 2, SENTINEL, dtype=dtype)
        indices = np.full(6 + 2, 99, dtype=np.uint64)
        result = c_function(name)(address(X), 3, 2, 5, address(distances), address(indices))
        assert result in (None, 0)
        # Rows of k_eff = 2, point i at elements 2i and 2i + 1.
        np.testing.assert_array_equal(indices[:6], [1, 2, 0, 2, 0, 1])
        np.testing.assert_array_equal(distances[:6], np.array([1, 3, 1, np.sqrt(10), 3, np.sqrt(10)], dtype=dtype))
        np.testing.assert_array_equal(distances[6:], SENTINEL)
        np.testing.assert_array_equal(indices[6:], 99)


def status_cases(dtype):
    """(label, function suffix, arguments builder, expected status): each
    builder returns the arguments and the output arrays to check."""
    good = np.array([[0.0, 1.0], [2.0, 3.0]], dtype=dtype)
    nan = np.array([[0.0, 1.0], [np.nan, 3.0]], dtype=dtype)

    def pairwise(points, n, dim, out_size=4, out=True):
        o = np.full(out_size, SENTINEL, dtype=dtype) if out else None
        return (address(points), n, dim, address(o)), [o]

    def knn(points, n, dim, k, size=2, out=(True, True)):
        d = np.full(size, SENTINEL, dtype=dtype) if out[0] else None
        i = np.full(size, 99, dtype=np.uint64) if out[1] else None
        return (address(points), n, dim, k, address(d), address(i)), [d, i]

    return [
        ("pairwise ok", "pairwise", lambda: pairwise(good, 2, 2), 0),
        ("pairwise NaN", "pairwise", lambda: pairwise(nan, 2, 2), 1),
        ("pairwise null out", "pairwise", lambda: pairwise(None, 1, 2, out=False), 1),
        ("pairwise null points", "pairwise", lambda: pairwise(None, 2, 2), 1),
        ("pairwise empty, null pointers", "pairwise", lambda: pairwise(None, 0, 5, out=False), 0),
        ("pairwise n*n overflows", "pairwise", lambda: pairwise(None, 2**32, 0), 1),
        ("pairwise matrix beyond any vector", "pairwise", lambda: pairwise(None, 2**31, 0), 1),
        ("knn ok", "knn", lambda: knn(good, 2, 2, 4), 0),
        ("knn NaN", "knn", lambda: knn(nan, 2, 2, 1), 1),
        ("knn null distances", "knn", lambda: knn(good, 2, 2, 1, out=(False, True)), 1),
        ("knn null indices", "knn", lambda: knn(good, 2, 2, 1, out=(True, False)), 1),
        ("knn null points", "knn", lambda: knn(None, 2, 2, 1), 1),
        ("knn single point, null outputs", "knn", lambda: knn(good, 1, 2, 7, out=(False, False)), 0),
        ("knn n*k overflows", "knn", lambda: knn(None, 2**33, 0, 2**33), 1),
        ("knn n*dim overflows", "knn", lambda: knn(good, 2**33, 2**32, 0, out=(False, False)), 1),
    ]


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda t: t.__name__)
def test_c_status_codes_and_untouched_outputs(dtype):
    suffix = C_TYPES[dtype]
    for label, kind, build, want in status_cases(dtype):
        args, outputs = build()
        fn = c_function(f"trelk_pairwise_distances_{suffix}_status" if kind == "pairwise"
                        else f"trelk_knn_{suffix}_status")
        before = [None if o is None else o.copy() for o in outputs]
        assert fn(*args) == want, label
        if want != 0:
            for o, b in zip(outputs, before):
                if o is not None:
                    np.testing.assert_array_equal(o, b, err_msg=label)


def test_c_pairwise_of_points_without_coordinates_needs_no_points():
    out = np.full(9, SENTINEL)
    assert c_function("trelk_pairwise_distances_f64_status")(None, 3, 0, address(out)) == 0
    np.testing.assert_array_equal(out, np.zeros(9))


C_ENTRY_POINTS = [f"trelk_{fn}_{t}{status}" for fn in ("pairwise_distances", "knn") for t in ("f32", "f64")
                  for status in ("", "_status")]
NATIVE_CLASSES = [f"trelk::algorithms::{cls}<{t}>::{member}" for t in ("float", "double", "long double")
                  for cls, member in (("EuclideanMetric", "compute_simd"), ("ManhattanMetric", "compute_matrix"),
                                      ("CosineMetric", "compute"), ("DistanceMatrixComputer", "compute_symmetric"),
                                      ("KNNComputer", "compute_query"), ("KNNComputer", "find_k_smallest"),
                                      ("SparseDistanceMatrixComputer", "compute"),
                                      ("SparseDistanceMatrixComputer", "from_dense"),
                                      ("SparseDistanceMatrixComputer", "to_dense"))]
# Function templates: their names carry the return type in front.
VECTORISATION = [f"trelk::algorithms::{fn}<{t}>" for fn in ("compute_landscape", "compute_persistence_image",
                                                            "compute_betti_curve") for t in ("float", "double")]


def test_distance_interface_is_exported_by_trelk_extras_only(exported_symbols):
    extras, persistence = exported_symbols(trelk_extras), exported_symbols(pytrelk_internal)
    assert [s for s in C_ENTRY_POINTS + NATIVE_CLASSES if s not in extras] == []
    assert [s for s in C_ENTRY_POINTS + NATIVE_CLASSES if s in persistence] == []
    assert [f for f in VECTORISATION if not any(s.endswith(" " + f) for s in extras)] == []
    assert [f for f in VECTORISATION if any(s.endswith(" " + f) for s in persistence)] == []


# --- diagram vectorisation ---------------------------------------------------

LANDSCAPE = {np.float32: algorithms.compute_landscape_f32, np.float64: algorithms.compute_landscape_f64}
IMAGE = {np.float32: algorithms.compute_persistence_image_f32, np.float64: algorithms.compute_persistence_image_f64}
BETTI = {np.float32: algorithms.compute_betti_curve_f32, np.float64: algorithms.compute_betti_curve_f64}


def random_diagram(n, seed):
    """Births in [-2, 2), lifetimes exponential; a few essential classes and a
    few rows whose death is not after the birth."""
    rng = np.random.default_rng(seed)
    births = rng.random(n) * 4 - 2
    deaths = births + rng.exponential(0.5, n)
    deaths[rng.random(n) < 0.1] = np.inf
    flipped = rng.random(n) < 0.05
    deaths[flipped] = births[flipped] - rng.random(flipped.sum())
    return np.column_stack([births, deaths])


DIAGRAMS = {
    "single": np.array([[0.0, 1.0]]),
    "nested": np.array([[0.0, 4.0], [1.0, 3.0], [1.5, 2.5], [5.0, 6.0], [2.0, 2.0], [3.0, np.inf]]),
    "random 40": random_diagram(40, 1),
    "random 700": random_diagram(700, 2),
}


def qualifying(D):
    """The rows the landscape and the image use: finite birth and death, death after birth."""
    b, d = D[:, 0], D[:, 1]
    return D[np.isfinite(b) & np.isfinite(d) & (d > b)]


def landscape_reference(D, levels, resolution):
    """The landscape evaluated from its definition: every tent on the grid, then
    the (l + 1)-th largest positive value at each grid point."""
    Q = qualifying(D).astype(np.float64)
    if len(Q) == 0:
        return 0.0, 1.0, np.zeros((levels, 0))
    b, d = Q[:, :1], Q[:, 1:]
    x_min, x_max = b.min(), d.max()
    span = x_max - x_min if x_max > x_min else 1.0
    g = max(100, int(span / resolution))
    t = x_min + np.arange(g) * (span / (g - 1))
    m = (b + d) / 2
    tents = np.where((b <= t) & (t <= m), t - b, np.where((m < t) & (t <= d), d - t, 0.0))
    ordered = -np.sort(-np.maximum(tents, 0.0), axis=0)
    out = np.zeros((levels, g))
    out[:min(levels, len(Q))] = ordered[:levels]
    return x_min, x_max, out


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda t: t.__name__)
@pytest.mark.parametrize("name", DIAGRAMS)
def test_landscape_is_the_tent_definition(name, dtype):
    D = DIAGRAMS[name].astype(dtype)
    for levels, resolution in ((1, 0.01), (3, 0.05), (5, 0.001), (2, 1.0)):
        got = LANDSCAPE[dtype](D, levels, resolution)
        x_min, x_max, want = landscape_reference(D, levels, resolution)
        assert (got.num_levels, got.x_min, got.x_max) == (levels, x_min, x_max)
        np.testing.assert_array_equal(np.array(got.landscape_levels).reshape(levels, -1), want)


def test_landscape_examples():
    single = algorithms.compute_landscape_f64([[0.0, 1.0]], 2, 0.01)
    top, second = np.array(single.landscape_levels)
    # 100 grid points k / 99: the tent rises by 1/99 to 49/99 at k = 49 and 50.
    assert len(top) == 100
    np.testing.assert_allclose(top[:50], np.arange(50) / 99, rtol=0, atol=1e-15)
    np.testing.assert_allclose(top[50:], top[49::-1], rtol=0, atol=1e-15)
    assert not second.any()
    assert len(algorithms.compute_landscape_f64([[0.0, 1.0]], 1, 0.001).landscape_levels[0]) == 1000
    empty = algorithms.compute_landscape_f32(np.zeros((0, 2)), 3)
    assert (empty.landscape_levels, empty.x_min, empty.x_max) == ([[], [], []], 0.0, 1.0)
    assert repr(algorithms.compute_landscape_f64(np.zeros((0, 2)))) == "PersistenceLandscape(levels=5, x=[0.000000, 1.000000])"


def test_landscape_agrees_with_gudhi():
    from gudhi.representations import Landscape

    def gudhi_levels(D, levels, got):
        grid = len(got.landscape_levels[0])
        sampler = Landscape(num_landscapes=levels, resolution=grid, sample_range=[got.x_min, got.x_max])
        return sampler.fit_transform([qualifying(D)]).reshape(levels, grid)

    # gudhi may scale its tents: measure the factor on a single tent.
    single = algorithms.compute_landscape_f64([[0.0, 1.0]], 1)
    factor = gudhi_levels(np.array([[0.0, 1.0]]), 1, single).max() / max(single.landscape_levels[0])
    assert factor > 0
    for name in ("nested", "random 700"):
        D = DIAGRAMS[name]
        got = algorithms.compute_landscape_f64(D, 4, 0.01)
        np.testing.assert_allclose(np.array(got.landscape_levels), gudhi_levels(D, 4, got) / factor,
                                   rtol=0, atol=1e-9 * (got.x_max - got.x_min), err_msg=name)


def image_reference(D, resolution, sigma):
    """The image from its formula: per pair a pixel-unit Gaussian around its
    scaled (birth, persistence), cut to the window of +-3 sigma truncated
    toward zero. Persistence is taken in the diagram's own precision."""
    Q = qualifying(D)
    image = np.zeros((resolution, resolution))
    if len(Q) == 0:
        return image, (0.0, 0.0, 0.0, 0.0)
    b = Q[:, 0].astype(np.float64)
    p = (Q[:, 1] - Q[:, 0]).astype(np.float64)
    ranges = (b.min(), b.max(), p.min(), p.max())
    b_range = b.max() - b.min() if b.max() > b.min() else 1.0
    p_range = p.max() - p.min() if p.max() > p.min() else 1.0
    last, w, c = resolution - 1, 3 * sigma, -1.0 / (2.0 * sigma * sigma)
    for bi, pi in zip(b, p):
        bx = (bi - b.min()) / b_range * last
        py = (pi - p.min()) / p_range * last
        x_lo, x_hi = max(0, int(bx - w)), min(last, int(bx + w))
        y_lo, y_hi = max(0, int(py - w)), min(last, int(py + w))
        if x_lo > x_hi or y_lo > y_hi:
            continue
        gx = np.exp((np.arange(x_lo, x_hi + 1) - bx) ** 2 * c)
        gy = np.exp((np.arange(y_lo, y_hi + 1) - py) ** 2 * c)
        image[y_lo:y_hi + 1, x_lo:x_hi + 1] += np.outer(gy, gx)
    return image, ranges


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda t: t.__name__)
@pytest.mark.parametrize("name", DIAGRAMS)
def test_image_is_the_gaussian_formula(name, dtype):
    D = DIAGRAMS[name].astype(dtype)
    for resolution, sigma in ((64, 0.1), (20, 1.5), (7, 0.45), (1, 0.1), (0, 0.1)):
        got = IMAGE[dtype](D, resolution, sigma)
        want, ranges = image_reference(D, resolution, sigma)
        assert (got.resolution, got.sigma) == (resolution, sigma)
        assert (got.birth_min, got.birth_max, got.persistence_min, got.persistence_max) == ranges
        np.testing.assert_allclose(np.array(got.image).reshape(resolution, resolution), want, rtol=1e-13, atol=1e-15)


def test_image_examples():
    # One pair: both ranges are 0 and count as 1, the only pixel holds 1.
    assert algorithms.compute_persistence_image_f64([[0.2, 0.7]], 1, 0.1).image == [[1.0]]
    empty = algorithms.compute_persistence_image_f32(np.zeros((0, 2)), 4)
    assert empty.image == [[0.0] * 4] * 4
    assert (empty.birth_min, empty.birth_max, empty.persistence_min, empty.persistence_max) == (0, 0, 0, 0)
    assert repr(algorithms.compute_persistence_image_f64(np.zeros((0, 2)))) == "PersistenceImage(res=64, sigma=0.100000)"


def test_reading_a_large_result_without_memory_raises_memory_error():
    # 2^22 values: a landscape of one level (one list of 32 MiB) and a
    # 2048 x 2048 image. With 16 MiB left Python cannot create the level's
    # list, with 64 MiB it runs out building its floats; either way the read
    # raises MemoryError and leaves the record readable once memory is back.
    cases = [("landscape_levels", 16), ("landscape_levels", 64), ("image", 64)]
    out = run_capped(f"""
from trelk_extras import algorithms
records = {{"landscape_levels": algorithms.compute_landscape_f64([[0.0, 1.0]], 1, 2.0**-22),
            "image": algorithms.compute_persistence_image_f64([[0.0, 1.0]], 2048, 0.1)}}
for field, headroom in {cases}:
    lift = cap_address_space(headroom)
    try:
        getattr(records[field], field)
        print("read")
    except Exception as error:
        print(type(error).__name__)
    lift()
for field, record in records.items():
    print(sum(map(len, getattr(record, field))))
""")
    assert out.split() == ["MemoryError"] * len(cases) + [str(2**22)] * 2


def betti_reference(D):
    """Positions: the distinct event positions; values: births at or before a
    position minus finite deaths at or before it (rows with a NaN birth left out)."""
    D = D[~np.isnan(D[:, 0])].astype(np.float64)
    births, deaths = D[:, 0], D[np.isfinite(D[:, 1]), 1]
    positions = np.unique(np.concatenate([births, deaths]))
    values = (np.searchsorted(np.sort(births), positions, side="right")
              - np.searchsorted(np.sort(deaths), positions, side="right"))
    return [(float(x), int(v)) for x, v in zip(positions, values)]


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda t: t.__name__)
@pytest.mark.parametrize("name", DIAGRAMS)
def test_betti_curve_counts_alive_classes(name, dtype):
    from gudhi.representations import BettiCurve

    D = DIAGRAMS[name].astype(dtype)
    curve = BETTI[dtype](D)
    assert curve == betti_reference(D)
    # gudhi counts the bars with birth <= x < death on the same positions.
    positions = np.array([x for x, _ in curve])
    gudhi_values = BettiCurve(predefined_grid=positions).fit_transform([D.astype(np.float64)])[0]
    np.testing.assert_array_equal([v for _, v in curve], gudhi_values)


def test_betti_curve_examples_and_unusual_rows():
    inf, nan = np.inf, np.nan
    cases = [
        ([[0, 1], [0.5, inf]], [(0.0, 1), (0.5, 2), (1.0, 1)]),
        # Events closer than 1e-10 form one step, at the last of them.
        ([[0, 1], [1 + 5e-11, 2]], [(0.0, 1), (1 + 5e-11, 1), (2.0, 0)]),
        # A NaN birth drops the row, its death included.
        ([[nan, 1], [0, 2], [nan, nan]], [(0.0, 1), (2.0, 0)]),
        # Rows the landscape ignores still count here.
        ([[-inf, 1], [2, 2], [3, 1]], [(-inf, 1), (1.0, -1), (2.0, -1), (3.0, 0)]),
        ([[0, nan]], [(0.0, 1)]),
        (np.zeros((0, 2)), []),
    ]
    for rows, want in cases:
        assert algorithms.compute_betti_curve_f64(np.array(rows, dtype=np.float64)) == want, rows
    D = DIAGRAMS["random 40"]
    assert algorithms.compute_betti_curve_f64(D, 3) == algorithms.compute_betti_curve_f64(D)
    # Many rows (sorted by their bit patterns) with infinities and zeros of both signs.
    rng = np.random.default_rng(5)
    D = np.column_stack([rng.choice([-inf, -1.5, -0.0, 0.0, 2.0, inf, nan], 1500),
                         rng.choice([-1.0, 0.0, -0.0, 3.0, inf, nan], 1500)])
    assert algorithms.compute_betti_curve_f64(D) == betti_reference(D)


def test_minus_infinite_births_do_not_qualify():
    D = np.array([[-np.inf, 1.0], [0.25, 0.75]])
    landscape = algorithms.compute_landscape_f64(D, 2)
    assert (landscape.x_min, landscape.x_max) == (0.25, 0.75)
    assert not np.any(landscape.landscape_levels[1])
    image = algorithms.compute_persistence_image_f64(D, 3)
    assert (image.birth_min, image.birth_max, image.persistence_min) == (0.25, 0.25, 0.5)
    assert np.isfinite(image.image).all()


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda t: t.__name__)
def test_diagram_arguments(dtype):
    calls = [lambda d, f=LANDSCAPE[dtype]: f(d), lambda d, f=IMAGE[dtype]: f(d), lambda d, f=BETTI[dtype]: f(d)]
    for call in calls:
        for bad in (np.zeros((3, 3)), np.zeros(4), np.zeros((2, 2, 2)), 1.0):
            with pytest.raises(ValueError, match=r"^diagram must be shape \(N, 2\)$"):
                call(bad)
        call(np.zeros((0, 2)))
    # Lists, other dtypes and strided views are converted.
    rows = np.array([[0.0, 9.0, 1.0, 9.0], [2.0, 9.0, 3.0, 9.0]])[:, ::2]
    want = [(0.0, 1), (1.0, 0), (2.0, 1), (3.0, 0)]
    assert BETTI[dtype](rows) == BETTI[dtype]([[0, 1], [2, 3]]) == BETTI[dtype](np.array(rows, dtype=np.int64)) == want


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda t: t.__name__)
def test_degenerate_parameters_are_refused(dtype):
    D = np.array([[0.0, 1.0]])
    cases = [
        (lambda: LANDSCAPE[dtype](D, -1), "landscape num_levels must not be negative"),
        (lambda: LANDSCAPE[dtype](D, 5, 0.0), "landscape resolution must be positive"),
        (lambda: LANDSCAPE[dtype](D, 5, -0.01), "landscape resolution must be positive"),
        (lambda: LANDSCAPE[dtype](D, 5, np.nan), "landscape resolution must be positive"),
        (lambda: LANDSCAPE[dtype](np.zeros((0, 2)), 5, 0.0), "landscape resolution must be positive"),
        # 10^9 grid points, or 2^30 empty levels.
        (lambda: LANDSCAPE[dtype](D, 1, 1e-9), "landscape result is too large"),
        (lambda: LANDSCAPE[dtype](D, 5, 1e-300), "landscape result is too large"),
        (lambda: LANDSCAPE[dtype](np.zeros((0, 2)), 2**30), "landscape result is too large"),
        (lambda: IMAGE[dtype](D, -1), "image resolution must not be negative"),
        (lambda: IMAGE[dtype](D, 64, 0.0), "image sigma must be positive"),
        (lambda: IMAGE[dtype](D, 64, -0.1), "image sigma must be positive"),
        (lambda: IMAGE[dtype](D, 64, np.nan), "image sigma must be positive"),
        (lambda: IMAGE[dtype](D, 64, 1e-200), "image sigma is too small"),
        (lambda: IMAGE[dtype](np.zeros((0, 2)), 2**31 - 1), "image result is too large"),
        (lambda: IMAGE[dtype](D, 20000), "image result is too large"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError, match=f"^{message}$"):
            call()
    # Widths and counts beyond a signed 32-bit int do not convert.
    with pytest.raises(TypeError, match="incompatible function arguments"):
        LANDSCAPE[dtype](D, 2**31)
    # Large but sane requests still work: no levels at all on a fine grid, a
    # sigma covering the whole image.
    assert LANDSCAPE[dtype](D, 0, 1e-12).landscape_levels == []
    assert np.all(np.array(IMAGE[dtype](D, 3, np.inf).image) == 1.0)


def test_records_are_writable_and_print_nan_plainly():
    landscape = algorithms.PersistenceLandscape()
    landscape.num_levels = 2
    landscape.x_min = -float("nan")  # a NaN with its sign bit set
    landscape.x_max = 0.1
    landscape.landscape_levels = [[1.0, 2.0], []]
    assert repr(landscape) == "PersistenceLandscape(levels=2, x=[nan, 0.100000])"
    assert landscape.landscape_levels == [[1.0, 2.0], []]
    image = algorithms.PersistenceImage()
    image.resolution = 3
    image.sigma = -float("nan")
    assert repr(image) == "PersistenceImage(res=3, sigma=nan)"
    result = algorithms.compute_landscape_f64([[0.0, 1.0]], 1)
    result.landscape_levels[0].append(7.0)  # a copy: the record is unchanged
    assert len(result.landscape_levels[0]) == 100
