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
                                      ("KNNComputer", "compute_query"), ("KNNComputer", "find_k_smallest"))]


def test_distance_interface_is_exported_by_trelk_extras_only(exported_symbols):
    extras, persistence = exported_symbols(trelk_extras), exported_symbols(pytrelk_internal)
    assert [s for s in C_ENTRY_POINTS + NATIVE_CLASSES if s not in extras] == []
    assert [s for s in C_ENTRY_POINTS + NATIVE_CLASSES if s in persistence] == []
