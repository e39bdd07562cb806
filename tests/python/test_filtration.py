"""filtration: the threshold filter against numpy.where, the pair sort against
numpy.sort and a row-multiset comparison, and the shape error."""
import numpy as np
import pytest

import trelk_extras
from trelk_extras import filtration

RNG = np.random.default_rng(7)
SHAPE_ERROR = "pairs must be a 2D array with shape (N, 2): [birth, death]"


def bits(a):
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)


@pytest.mark.parametrize("start_dim,end_dim", [(0, 0), (5, 0), (1, 2), (2**64 - 1, 0)])
def test_filter_matches_numpy_where_for_any_dims(start_dim, end_dim):
    v = np.concatenate([RNG.normal(size=(300,)), [np.nan, -0.0, 0.0, 0.5, -np.inf, np.inf]])
    for threshold in (0.5, 0.0, -1.0, np.inf, np.nan):
        out = filtration.batch_filter_values(v.copy(), start_dim, end_dim, threshold)
        np.testing.assert_array_equal(bits(out), bits(np.where(v < threshold, 0.0, v)))


def test_filter_examples():
    out = filtration.batch_filter_values(np.array([0.1, 0.5, np.nan, -1.0]), 5, 0, 0.5)
    np.testing.assert_array_equal(out, [0.0, 0.5, np.nan, 0.0])
    assert not np.signbit(out[[0, 3]]).any()  # +0.0
    out = filtration.batch_filter_values(np.array([[0.1, 0.5], [0.9, 0.2]]), 0, 0, 0.5)
    np.testing.assert_array_equal(out, [[0.0, 0.5], [0.9, 0.0]])


@pytest.mark.parametrize("bad", [-1, 2**64, 1.5])
def test_dims_are_unsigned_64_bit_ints(bad):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        filtration.batch_filter_values(np.zeros(2), bad, 0, 0.0)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        filtration.batch_filter_values(np.zeros(2), 0, bad, 0.0)


def rows_sorted(a):
    """The rows as a multiset: a copy ordered by birth, then death (NaN last)."""
    return a[np.lexsort((a[:, 1], a[:, 0]))]


@pytest.mark.parametrize("n", [1, 2, 3, 50, 2000])
def test_sort_orders_births_and_keeps_rows(n):
    a = RNG.normal(size=(n, 2))
    a[:, 0] = np.round(a[:, 0], 1)  # many equal births
    a[RNG.integers(0, n, n // 10), 1] = np.inf
    original = a.copy()
    out = filtration.sort_pairs_by_birth(a)
    assert out is a
    np.testing.assert_array_equal(a[:, 0], np.sort(original[:, 0]))
    np.testing.assert_array_equal(rows_sorted(a), rows_sorted(original))


def test_sort_puts_nan_births_last():
    a = RNG.normal(size=(400, 2))
    a[RNG.integers(0, 400, 150), 0] = np.nan
    original = a.copy()
    filtration.sort_pairs_by_birth(a)
    # numpy.sort also places NaN last.
    np.testing.assert_array_equal(a[:, 0], np.sort(original[:, 0]))
    np.testing.assert_array_equal(rows_sorted(a), rows_sorted(original))


def test_sort_examples():
    out = filtration.sort_pairs_by_birth(np.array([[3.0, 4.0], [1.0, 2.0], [2.0, 9.0]]))
    np.testing.assert_array_equal(out, [[1, 2], [2, 9], [3, 4]])
    empty = np.zeros((0, 2))
    assert filtration.sort_pairs_by_birth(empty) is empty


@pytest.mark.parametrize("shape", [(2, 3), (4,), (0,), (3, 1), (0, 3), (2, 2, 2), ()])
def test_sort_refuses_other_shapes(shape):
    a = np.arange(float(np.prod(shape, dtype=int)))[::-1].reshape(shape).copy()
    before = a.copy()
    with pytest.raises(ValueError) as info:
        filtration.sort_pairs_by_birth(a)
    assert str(info.value) == SHAPE_ERROR
    np.testing.assert_array_equal(a, before)


def test_sort_shape_error_for_a_list():
    with pytest.raises(ValueError) as info:
        filtration.sort_pairs_by_birth([3.0, 1.0])
    assert str(info.value) == SHAPE_ERROR


DOCS = {
    "batch_filter_values": (["values", "start_dim", "end_dim", "threshold"],
                            "Filter values below threshold to zero (SIMD-accelerated, in-place)"),
    "sort_pairs_by_birth": (["pairs"], "Sort persistence pairs in-place by birth time (accepts Nx2 numpy array)"),
}


@pytest.mark.parametrize("name", DOCS)
def test_names_and_docstrings(name):
    args, text = DOCS[name]
    fn = getattr(filtration, name)
    kwargs = dict(zip(args, [np.zeros((1, 2)), 0, 0, 0.0]))
    assert isinstance(fn(**kwargs), np.ndarray)  # every argument by keyword
    signature, blank, doc = fn.__doc__.split("\n", 2)
    assert signature.startswith(f"{name}(") and blank == "" and doc.strip() == text


def test_native_functions_are_exported(exported_symbols):
    names = exported_symbols(trelk_extras)
    assert "trelk::filtration::simdBatchFilterValues" in names
    assert "trelk::filtration::simdSortPairsByBirth" in names
