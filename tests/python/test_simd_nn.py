"""simd_nn against independent references: numpy and scipy, and bitwise
against Python loops in the kernels' own operation order."""
import math

import numpy as np
import pytest
from scipy.special import expit
from scipy.special import softmax as scipy_softmax

import trelk_extras
from trelk_extras import simd_nn

RNG = np.random.default_rng(20240514)


def bits(a):
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)


def assert_same_bits(got, want):
    np.testing.assert_array_equal(bits(got), bits(want))


def test_relu_zeroes_negatives_keeps_nan_and_negative_zero():
    x = np.concatenate([RNG.normal(size=500), [-1.0, 0.0, 2.0, -0.0, np.nan, -np.inf, np.inf, -5e-324]])
    want = np.where(x < 0, 0.0, x)
    out = simd_nn.relu(x.copy())
    assert_same_bits(out, want)
    np.testing.assert_array_equal(out, np.maximum(x, 0))  # NaN positions kept
    assert_same_bits(simd_nn.relu(np.array([-1.0, 0.0, 2.0, -0.0])), [0.0, 0.0, 2.0, -0.0])


def test_sigmoid_matches_expit():
    x = np.concatenate([RNG.uniform(-700, 700, 1000), RNG.normal(size=1000), [0.0, -0.0]])
    np.testing.assert_allclose(simd_nn.sigmoid(x.copy()), expit(x), rtol=1e-14, atol=0)
    out = simd_nn.sigmoid(np.array([0.0, np.inf, -np.inf, np.nan, -1000.0]))
    np.testing.assert_array_equal(out, [0.5, 1.0, 0.0, np.nan, 0.0])


def test_tanh_matches_numpy_and_libm():
    x = np.concatenate([RNG.uniform(-30, 30, 1000), RNG.normal(scale=1e-3, size=200), [-0.0, np.inf, -np.inf]])
    out = simd_nn.tanh(x.copy())
    np.testing.assert_allclose(out, np.tanh(x), rtol=1e-14, atol=0)
    assert_same_bits(out, [math.tanh(v) for v in x])
    assert math.isnan(simd_nn.tanh(np.array([np.nan]))[0])


def test_batch_norm_is_subtract_then_multiply():
    assert_same_bits(simd_nn.batch_norm(np.array([1.0, 2.0, 3.0]), 2.0, 0.5), [-0.5, 0.0, 0.5])
    assert_same_bits(simd_nn.batch_norm(np.array([2.0, 4.0]), 2.0, 0.5), [0.0, 1.0])
    x = RNG.normal(scale=100, size=(7, 9))
    m, s = float(RNG.normal()), float(RNG.uniform(0.1, 10))
    assert_same_bits(simd_nn.batch_norm(x.copy(), m, s), (x - m) * s)
    # mean and std_inv are floats; ints convert.
    assert_same_bits(simd_nn.batch_norm(np.array([5.0]), 1, 2), [8.0])


def softmax_loop(values):
    """max, libm exp, ascending sum, one reciprocal, multiply."""
    flat = [float(v) for v in np.ravel(values)]
    m = flat[0]
    for v in flat[1:]:
        m = v if v > m else m
    e = [math.exp(v - m) for v in flat]
    s = 0.0
    for v in e:
        s += v
    inv = 1.0 / s
    return np.array([v * inv for v in e]).reshape(np.shape(values))


@pytest.mark.parametrize("shape", [(1,), (2,), (17,), (1000,), (2, 2), (3, 4, 5)])
def test_softmax_over_all_elements(shape):
    x = RNG.normal(scale=4, size=shape)
    out = simd_nn.softmax(x.copy())
    assert out.shape == shape
    np.testing.assert_allclose(out.ravel(), scipy_softmax(x.ravel()), rtol=1e-12, atol=0)
    assert_same_bits(out, softmax_loop(x))


def test_softmax_uses_the_reciprocal_not_a_division():
    # Over these inputs e * (1 / s) and e / s differ somewhere, so the bitwise
    # comparison with the loop above tells the two forms apart.
    differs = 0
    for n in range(3, 40):
        x = RNG.normal(size=n)
        out = simd_nn.softmax(x.copy())
        assert_same_bits(out, softmax_loop(x))
        e = [math.exp(v - x.max()) for v in x]
        s = sum(e)
        differs += sum(o != v / s for o, v in zip(out, e))
    assert differs > 0


def test_softmax_edge_cases():
    assert_same_bits(simd_nn.softmax(np.array([1000.0, 1000.0])), [0.5, 0.5])
    assert_same_bits(simd_nn.softmax(np.array([1.0, 1.0])), [0.5, 0.5])
    # A 2 x 2 array is normalised as one sequence of four, not per row.
    out = simd_nn.softmax(np.array([[0.0, 0.0], [0.0, 0.0]]))
    assert_same_bits(out, np.full((2, 2), 0.25))
    empty = np.array([], dtype=np.float64)
    assert simd_nn.softmax(empty) is empty and empty.size == 0


DOCS = {
    "relu": (["data"], "Apply ReLU in-place to a numpy array of doubles, return the array"),
    "sigmoid": (["data"], "Apply sigmoid in-place to a numpy array of doubles, return the array"),
    "tanh": (["data"], "Apply tanh in-place to a numpy array of doubles, return the array"),
    "batch_norm": (["data", "mean", "std_inv"], "Apply batch normalization in-place: (x - mean) * std_inv"),
    "softmax": (["data"], "Apply softmax in-place to a 1D numpy array of doubles, return the array"),
}


@pytest.mark.parametrize("name", DOCS)
def test_names_and_docstrings(name):
    args, text = DOCS[name]
    fn = getattr(simd_nn, name)
    kwargs = dict(zip(args, [np.array([1.0]), 0.0, 1.0]))
    assert isinstance(fn(**kwargs), np.ndarray)  # every argument by keyword
    signature, blank, doc = fn.__doc__.split("\n", 2)
    assert signature.startswith(f"{name}(") and blank == "" and doc.strip() == text


def test_native_functions_are_exported(exported_symbols):
    names = exported_symbols(trelk_extras)
    for fn in ("simdReLU", "simdSigmoid", "simdTanh", "simdBatchNorm", "simdSoftmax"):
        assert f"trelk::nn::{fn}" in names
