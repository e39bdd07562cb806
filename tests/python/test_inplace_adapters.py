"""The seven in-place array functions of simd_nn and filtration: a C-contiguous,
aligned float64 ndarray is changed in place and returned as the same object;
anything else is converted, and the converted copy is changed and returned
while the caller's object stays as it was; a read-only array is refused."""
import numpy as np
import pytest

from trelk_extras import filtration, simd_nn

# Every function changes this (4, 2) block: negatives, values below 0.75,
# births out of order.
BLOCK = [[3.0, -1.0], [-2.0, 4.0], [1.0, -5.0], [0.5, 2.0]]

FUNCTIONS = {
    "relu": simd_nn.relu,
    "sigmoid": simd_nn.sigmoid,
    "tanh": simd_nn.tanh,
    "batch_norm": lambda a: simd_nn.batch_norm(a, 1.0, 2.0),
    "softmax": simd_nn.softmax,
    "batch_filter_values": lambda a: filtration.batch_filter_values(a, 0, 0, 0.75),
    "sort_pairs_by_birth": filtration.sort_pairs_by_birth,
}


def expected(fn):
    return fn(np.array(BLOCK, dtype=np.float64))


def unaligned_copy():
    raw = bytearray(8 * 8 + 1)
    view = np.frombuffer(raw, dtype=np.float64, count=8, offset=1).reshape(4, 2)
    view[...] = BLOCK
    assert not view.flags.aligned and view.flags.writeable and view.flags.c_contiguous
    return view


# Inputs that need a conversion, each as (maker, snapshot of what the caller holds).
CONVERTED = {
    "list": lambda: [row[:] for row in BLOCK],
    "tuple": lambda: tuple(tuple(row) for row in BLOCK),
    "int64": lambda: np.array(BLOCK, dtype=np.float64).round().astype(np.int64),
    "float32": lambda: np.array(BLOCK, dtype=np.float32),
    "big-endian": lambda: np.array(BLOCK, dtype=">f8"),
    "fortran-order": lambda: np.asfortranarray(np.array(BLOCK)),
    "strided slice": lambda: np.repeat(np.array(BLOCK), 2, axis=0)[::2],
    "unaligned view": unaligned_copy,
}


@pytest.mark.parametrize("name", FUNCTIONS)
def test_conforming_array_changes_in_place(name):
    fn = FUNCTIONS[name]
    a = np.array(BLOCK, dtype=np.float64)
    out = fn(a)
    assert out is a
    np.testing.assert_array_equal(a, expected(fn))


@pytest.mark.parametrize("name", FUNCTIONS)
def test_contiguous_view_writes_through_to_its_base(name):
    fn = FUNCTIONS[name]
    base = np.zeros((6, 2))
    base[1:5] = BLOCK
    view = base[1:5]
    assert fn(view) is view
    np.testing.assert_array_equal(base[1:5], expected(fn))
    np.testing.assert_array_equal(base[[0, 5]], 0.0)


@pytest.mark.parametrize("kind", CONVERTED)
@pytest.mark.parametrize("name", FUNCTIONS)
def test_converted_input_returns_the_changed_copy(name, kind):
    fn = FUNCTIONS[name]
    arg = CONVERTED[kind]()
    before = np.array(arg, dtype=np.float64)
    out = fn(arg)
    assert out is not arg
    assert isinstance(out, np.ndarray) and out.dtype == np.float64 and out.flags.c_contiguous
    np.testing.assert_array_equal(out, fn(before.copy()))
    np.testing.assert_array_equal(np.array(arg, dtype=np.float64), before)


@pytest.mark.parametrize("name", FUNCTIONS)
def test_read_only_array_is_refused(name):
    a = np.array(BLOCK, dtype=np.float64)
    a.flags.writeable = False
    with pytest.raises(ValueError, match="not writeable"):
        FUNCTIONS[name](a)
    np.testing.assert_array_equal(a, BLOCK)


@pytest.mark.parametrize("name", FUNCTIONS)
def test_unconvertible_argument_is_a_type_error(name):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        FUNCTIONS[name](object())
