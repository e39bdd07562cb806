"""Submodule sheaf: the sheaf engine's checks, its identity morphism and echo
cohomology, what a failed build leaves behind, and the two reprs."""
import math
import os

import numpy as np
import pytest

from trelk_extras import sheaf

NEGATIVE_OR_ZERO = "SheafConfig contains an invalid negative or zero field"
SIZES_DIFFER = "stalk_positions and stalk_dimensions sizes differ"
COUNT_MISMATCH = "stalk count does not match SheafConfig::num_stalks"
DIMENSION_MISMATCH = "stalk dimensions do not match SheafConfig::stalk_dimension"
NEGATIVE_DIMENSION = "Stalk dimensions must be non-negative"
NOT_BUILT = "SheafEngine::buildSheaf must be called before computation"


def point(x=0.0, y=0.0, z=0.0):
    p = sheaf.Point()
    p.x, p.y, p.z = x, y, z
    return p


def engine(**fields):
    config = sheaf.SheafConfig()
    for name, value in fields.items():
        setattr(config, name, value)
    return sheaf.SheafEngine(config)


def f32(values):
    return [float(np.float32(v)) for v in values]


@pytest.mark.parametrize("field, value", [
    ("gpu_batch_size", 0), ("gpu_batch_size", -3), ("num_threads", -1), ("num_stalks", -1),
    ("stalk_dimension", -1),
])
def test_configuration_refused(field, value):
    with pytest.raises(ValueError, match=f"^{NEGATIVE_OR_ZERO}$"):
        engine(**{field: value})


def test_configuration_is_copied():
    config = sheaf.SheafConfig()
    config.num_stalks = 2
    e = sheaf.SheafEngine(config)
    config.num_stalks = 3
    e.build_sheaf([point(), point()], [1, 1])
    with pytest.raises(ValueError, match=COUNT_MISMATCH):
        e.build_sheaf([point()] * 3, [1, 1, 1])


# (configuration fields, number of positions, dimensions, message); the checks
# run in this order, so a case that breaks two rules names the earlier one.
BUILD_REFUSED = [
    ({}, 1, [2, 3], SIZES_DIFFER),
    ({}, 1, [2, -1], SIZES_DIFFER),
    ({}, 3, [1, 1], SIZES_DIFFER),
    ({"num_stalks": 2}, 3, [1, 1, 1], COUNT_MISMATCH),
    ({"num_stalks": 2, "stalk_dimension": 2}, 1, [5], COUNT_MISMATCH),
    ({"stalk_dimension": 2}, 2, [3, 3], DIMENSION_MISMATCH),
    ({"stalk_dimension": 2}, 2, [2, -1], DIMENSION_MISMATCH),
    ({}, 2, [2, -1], NEGATIVE_DIMENSION),
    ({"use_parallel": False}, 3, [-1, -1, -1], NEGATIVE_DIMENSION),
]


@pytest.mark.parametrize("fields, count, dims, message", BUILD_REFUSED)
def test_build_refused_leaves_the_engine_as_it_was(fields, count, dims, message):
    fresh = engine(**fields)
    with pytest.raises(ValueError, match=f"^{message}$"):
        fresh.build_sheaf([point()] * count, dims)
    with pytest.raises(RuntimeError, match=NOT_BUILT):
        fresh.compute_cohomology([])

    built = engine(**fields)
    ok = [fields.get("stalk_dimension") or 2] * (fields.get("num_stalks") or 2)
    built.build_sheaf([point()] * len(ok), ok)
    with pytest.raises(ValueError, match=f"^{message}$"):
        built.build_sheaf([point()] * count, dims)
    assert built.compute_cohomology([1.0] * sum(ok)).success
    assert built.apply_morphism(len(ok) - 1, len(ok) - 1, [3.0] * ok[-1]) == [3.0] * ok[-1]


def test_unbuilt_engine_refuses_computation():
    e = sheaf.SheafEngine()
    with pytest.raises(RuntimeError, match=f"^{NOT_BUILT}$"):
        e.compute_cohomology([])
    with pytest.raises(RuntimeError, match=f"^{NOT_BUILT}$"):
        e.apply_morphism(0, 0, [])


# After a build with dimensions [3, 2]: (from, to, input, result or (error, message)).
MORPHISMS = [
    (0, 0, [1.0, 2.0, 3.0], [1.0, 2.0, 3.0]),
    (1, 1, [0.1, -2.5], f32([0.1, -2.5])),
    (0, 1, [1.0, 2.0, 3.0], (ValueError, "No restriction map is registered between the requested stalks")),
    (1, 0, [1.0, 2.0], (ValueError, "No restriction map is registered between the requested stalks")),
    (0, 5, [1.0], (IndexError, "stalk id is out of range")),
    (2, 2, [1.0], (IndexError, "stalk id is out of range")),
    (-1, 0, [], (IndexError, "stalk id is out of range")),
    (1, 1, [1.0], (ValueError, "morphism input length does not match the stalk dimension")),
    (0, 0, [1.0, 2.0, 3.0, 4.0], (ValueError, "morphism input length does not match the stalk dimension")),
]


@pytest.mark.parametrize("use_parallel", [True, False])
@pytest.mark.parametrize("source, target, values, expected", MORPHISMS)
def test_apply_morphism(use_parallel, source, target, values, expected):
    e = engine(use_parallel=use_parallel)
    e.build_sheaf([point(1, 2, 3), point(-4, 5, 6)], [3, 2])
    if isinstance(expected, tuple):
        with pytest.raises(expected[0], match=f"^{expected[1]}$"):
            e.apply_morphism(source, target, values)
    else:
        assert e.apply_morphism(source, target, values) == expected


@pytest.mark.parametrize("use_parallel", [True, False])
@pytest.mark.parametrize("dims", [[], [0], [2, 3], [4, 4, 4], [0, 7, 0, 1]])
def test_cohomology_echoes_a_cocycle_of_the_total_dimension(use_parallel, dims):
    e = engine(use_parallel=use_parallel)
    e.build_sheaf([point(float(i)) for i in range(len(dims))], dims)
    cocycle = [0.1 * (i + 1) for i in range(sum(dims))]
    result = e.compute_cohomology(cocycle)
    assert result.success
    assert result.cohomology == f32(cocycle)
    assert 0.0 <= result.computation_time_ms < 1000.0
    for wrong in (sum(dims) + 1, sum(dims) - 1):
        if wrong >= 0:
            with pytest.raises(ValueError, match="^cocycle length does not match total stalk dimension$"):
                e.compute_cohomology([1.0] * wrong)


def test_rebuild_replaces_the_sheaf():
    e = sheaf.SheafEngine()
    e.build_sheaf([point(), point()], [3, 2])
    e.build_sheaf([point()], [4])
    assert e.compute_cohomology([1.0] * 4).success
    assert e.apply_morphism(0, 0, [1.0] * 4) == [1.0] * 4
    with pytest.raises(IndexError):
        e.apply_morphism(1, 1, [1.0, 2.0])


def test_arguments_that_do_not_convert():
    e = sheaf.SheafEngine()
    for call in (lambda: e.build_sheaf([point(), None], [1, 1]),
                 lambda: e.build_sheaf([(0.0, 0.0, 0.0)], [1]),
                 lambda: e.build_sheaf([point()], [2**31]),
                 lambda: sheaf.SheafEngine(None)):
        with pytest.raises(TypeError, match="incompatible"):
            call()
    config = sheaf.SheafConfig()
    with pytest.raises(TypeError):
        config.memory_pool_size = -1


def fixed(v):
    """std::to_string of a float: fixed notation, six decimals."""
    return f"{float(np.float32(v)):.6f}"


@pytest.mark.parametrize("coordinates", [
    (0.0, 0.0, 0.0), (1.0, 2.5, -3.0), (0.1, -1e-7, 123456.789), (math.nan, math.inf, -math.inf),
    (-0.0, 3.4e38, -1.17549435e-38), (-math.nan, 2.0**31, 5e-4),
])
def test_point_repr_and_single_precision(coordinates):
    p = point(*coordinates)
    assert [p.x, p.y, p.z] == pytest.approx(f32(coordinates), nan_ok=True)
    assert repr(p) == "Point(" + ", ".join(fixed(v) for v in coordinates) + ")"
    assert "-nan" not in repr(p)


def test_hardware_report():
    info = sheaf.detect_sheaf_hardware()
    assert (info.has_gpu, info.has_avx512, info.has_avx2) == (False, False, False)
    assert info.num_cores == os.cpu_count()
    assert repr(info) == f"SheafHardwareInfo(gpu=0, avx512=0, avx2=0, cores={os.cpu_count()})"
    info.has_avx2, info.num_cores = True, -8
    assert repr(info) == "SheafHardwareInfo(gpu=0, avx512=0, avx2=1, cores=-8)"
