"""Submodule compression: configuration, result record with its text form, and the
placeholder PCA compressor."""
import math

import numpy as np
import pytest

from trelk_extras import compression

F32_095 = float(np.float32(0.95))


def test_compress_gives_the_fixed_figures_and_keeps_the_data():
    pca = compression.PCACompression()
    r = pca.compress([1.0, 2.0, 3.0])
    assert (r.original_size, r.compressed_size) == (12, 6)
    assert (r.compression_ratio, r.quality_score, r.compression_time_ms) == (2.0, F32_095, 0.0)
    assert r.compressed_data == [1.0, 2.0, 3.0]
    assert repr(r) == "CompressionResult(ratio=2.000000, quality=0.950000, time=0.000000ms)"
    assert pca.decompress(r.compressed_data) == [1.0, 2.0, 3.0]
    empty = compression.PCACompression(compression.CompressionConfig()).compress([])
    assert (empty.original_size, empty.compressed_size, empty.compressed_data) == (0, 0, [])


def test_quality_and_training_ignore_their_input():
    pca = compression.PCACompression()
    assert pca.compute_quality_score([1.0], [4.0, 5.0]) == F32_095
    assert pca.compute_quality_score([], []) == F32_095
    assert pca.train([]) is None
    assert pca.train([[1.0, 2.0], [3.0]]) is None


@pytest.mark.parametrize("ratio, quality, time, text", [
    (1.0, 1.0, 0.0, "CompressionResult(ratio=1.000000, quality=1.000000, time=0.000000ms)"),
    (0.1, 1e6, 2.5, "CompressionResult(ratio=0.100000, quality=1000000.000000, time=2.500000ms)"),
    (math.nan, -math.nan, -math.inf, "CompressionResult(ratio=nan, quality=nan, time=-infms)"),
])
def test_text_form(ratio, quality, time, text):
    r = compression.CompressionResult()
    r.compression_ratio, r.quality_score, r.compression_time_ms = ratio, quality, time
    r.original_size = 10
    assert repr(r) == text


def test_float_fields_are_single_precision():
    cfg = compression.CompressionConfig()
    r = compression.CompressionResult()
    for obj, name in [(cfg, "pca_variance_retained"), (cfg, "target_compression_ratio"),
                      (cfg, "quality_threshold"), (r, "compression_ratio"), (r, "quality_score")]:
        setattr(obj, name, 0.1)
        assert getattr(obj, name) == float(np.float32(0.1)), name
    r.compressed_data = [0.1, 0.2]
    assert r.compressed_data == [float(np.float32(0.1)), float(np.float32(0.2))]


@pytest.mark.parametrize("call", [
    lambda: compression.PCACompression(None),
    lambda: compression.PCACompression().compress(["a"]),
    lambda: setattr(compression.CompressionResult(), "original_size", -1),
    lambda: setattr(compression.CompressionConfig(), "pca_components", 2**31),
])
def test_wrong_arguments_are_refused(call):
    with pytest.raises(TypeError):
        call()
