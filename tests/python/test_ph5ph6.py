"""The PH5/PH6 engine of pytrelk_internal: its three classes, the argument and
constructor checks with their texts and order, the entries of its compute
methods against compute_persistence_cohomology at radius 1.0, the metrics, the
error log, and the determinism and stability checks."""
import math

import numpy as np
import pytest

import pytrelk_internal as pti

from capped_child import run_capped

INF = float("inf")
NAN = float("nan")

COMPUTE_METHODS = [
    "compute_persistence_cohomology",
    "compute_persistence_compressed_witness",
    "compute_persistence_block_sparse",
    "compute_persistence_hybrid",
]
compute_methods = pytest.mark.parametrize("method", COMPUTE_METHODS)

CONFIG_FIELDS = ["numerical_tolerance", "max_iterations", "validate_results",
                 "require_bitwise_reproducibility", "enable_checksum_validation", "computation_id"]
METRICS_FIELDS = ["computation_time_ms", "peak_memory_bytes", "original_simplices", "final_simplices",
                  "compression_ratio", "quality_score", "passed_stability_checks", "numerical_errors",
                  "checksum_validation_passed"]
ENGINE_METHODS = COMPUTE_METHODS + ["get_computation_metrics", "has_errors", "get_last_error",
                                    "validate_deterministic_result", "run_stability_test"]


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def cloud(n, dim, seed, scale=1.0):
    return np.random.default_rng(seed).random((n, dim)) * scale


def config(**fields):
    c = pti.PH5PH6Config()
    for name, value in fields.items():
        setattr(c, name, value)
    return c


def signature(fn):
    """The argument list of the signature line the binding layer writes, without self."""
    line = fn.__doc__.strip()
    assert "\n" not in line, "only the generated signature, no docstring"
    inner = line[line.index("(") + 1:line.rindex(")")]
    return [part.split(":")[0].strip() + ("=" + part.split("=")[1].strip() if "=" in part else "")
            for part in inner.split(", ") if not part.startswith("self")]


def cohomology_entries(points, max_dimension, tolerance=1e-12):
    """The engine's entries rebuilt from compute_persistence_cohomology with the
    engine's fixed options: radius 1.0, EXACT, CPU_EXACT, threads 0."""
    o = pti.PersistenceOptions()
    o.max_dim = max_dimension
    o.max_radius = 1.0
    o.error_tolerance = tolerance
    result = pti.compute_persistence_cohomology(points, o)
    return result, [([max(dim, 0), i], INF if math.isinf(death) or math.isnan(death) else max(death - birth, 0.0))
                    for i, (birth, death, dim) in enumerate(result["pairs"])]


# A cluster far denser than radius 1.0 with a maximum dimension up to which its
# complex has more than 2^64 simplices: the persistence engine refuses it.
FAILING_POINTS = cloud(200, 2, 0, scale=0.01)
FAILING_DIMENSION = 30


# --- registration ---------------------------------------------------------------

def test_classes_sit_between_update_persistence_and_determinism_seed():
    names = [n for n in vars(pti) if not n.startswith("_")]
    at = names.index("update_persistence")
    assert names[at:] == ["update_persistence", "PH5PH6Config", "PH5PH6Metrics", "PH5PH6Engine",
                          "determinism_seed"]


def test_class_surfaces_in_order_without_docstrings():
    assert [n for n in vars(pti.PH5PH6Config) if n in CONFIG_FIELDS] == CONFIG_FIELDS
    assert [n for n in vars(pti.PH5PH6Metrics) if not n.startswith("_")] == METRICS_FIELDS
    assert [n for n in vars(pti.PH5PH6Engine) if not n.startswith("_")] == ENGINE_METHODS

    assert signature(pti.PH5PH6Config.__init__) == []
    assert signature(pti.PH5PH6Engine.__init__)[0].startswith("config=")
    for name in COMPUTE_METHODS + ["validate_deterministic_result"]:
        assert signature(getattr(pti.PH5PH6Engine, name)) == ["points", "max_dimension"]
    assert signature(pti.PH5PH6Engine.run_stability_test) == ["points", "max_dimension", "num_runs=10"]
    for name in ["get_computation_metrics", "has_errors", "get_last_error"]:
        assert signature(getattr(pti.PH5PH6Engine, name)) == []


def test_engine_symbols_are_exported(exported_symbols):
    engine = "trelk::persistence::PH5PH6Engine<std::vector<double, std::allocator<double> >, double>::"
    names = exported_symbols(pti)
    for symbol in ("computePersistenceCohomology", "run_canonical_persistence", "validateDeterministicResult",
                   "runStabilityTest", "getLastError"):
        assert engine + symbol in names
    assert "trelk::persistence::Fnv1aLanes::digest" in names


# --- PH5PH6Config and PH5PH6Metrics ---------------------------------------------

def test_config_defaults_and_unchecked_setters():
    c = pti.PH5PH6Config()
    assert [getattr(c, f) for f in CONFIG_FIELDS] == [1e-12, 10000, True, False, True, ""]
    # The setters store without checking; the engine checks.
    c.numerical_tolerance = NAN
    c.max_iterations = 0
    c.computation_id = "run-1"
    c.validate_results, c.require_bitwise_reproducibility, c.enable_checksum_validation = False, True, False
    assert math.isnan(c.numerical_tolerance)
    assert [getattr(c, f) for f in CONFIG_FIELDS[1:]] == [0, False, True, False, "run-1"]


def test_max_iterations_is_unsigned():
    c = pti.PH5PH6Config()
    for bad in (-1, 1.5, 2**64):
        with pytest.raises(TypeError):
            c.max_iterations = bad
    c.max_iterations = Index(7)
    assert c.max_iterations == 7
    c.max_iterations = 2**64 - 1
    assert c.max_iterations == 2**64 - 1


def test_metrics_have_no_constructor_and_cannot_be_assigned():
    with pytest.raises(TypeError):
        pti.PH5PH6Metrics()
    m = pti.PH5PH6Engine().get_computation_metrics()
    for name in METRICS_FIELDS:
        with pytest.raises(AttributeError):
            setattr(m, name, getattr(m, name))


# --- construction -----------------------------------------------------------------

TOLERANCE = "PH5PH6Config numerical_tolerance must be finite and non-negative"
ITERATIONS = "PH5PH6Config max_iterations must be positive"


@pytest.mark.parametrize("fields,message", [
    ({"numerical_tolerance": -1e-9}, TOLERANCE),
    ({"numerical_tolerance": NAN}, TOLERANCE),
    ({"numerical_tolerance": INF}, TOLERANCE),
    ({"numerical_tolerance": -INF}, TOLERANCE),
    ({"max_iterations": 0}, ITERATIONS),
    ({"numerical_tolerance": NAN, "max_iterations": 0}, TOLERANCE),  # tolerance first
])
def test_constructor_refuses_bad_configs(fields, message):
    with pytest.raises(ValueError) as error:
        pti.PH5PH6Engine(config(**fields))
    assert str(error.value) == message


def test_constructor_accepts_good_configs_and_copies_them():
    pti.PH5PH6Engine()
    pti.PH5PH6Engine(pti.PH5PH6Config())
    pti.PH5PH6Engine(config=config(numerical_tolerance=0.0, max_iterations=1))
    c = pti.PH5PH6Config()
    engine = pti.PH5PH6Engine(c)
    c.numerical_tolerance = NAN  # a later change does not reach the engine
    assert engine.validate_deterministic_result(cloud(10, 2, 1), 1)


def test_none_config_raises_runtime_error():
    with pytest.raises(RuntimeError, match="^config must be a pytrelk_internal.PH5PH6Config, not None$"):
        pti.PH5PH6Engine(None)
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        pti.PH5PH6Engine(pti.PersistenceOptions())


# --- argument checks ----------------------------------------------------------------

MAX_DIMENSION = "max_dimension must be positive"


@pytest.mark.parametrize("method", COMPUTE_METHODS + ["validate_deterministic_result"])
@pytest.mark.parametrize("points", [object(), None, [], [[NAN]]], ids=["object", "None", "empty", "nan"])
def test_max_dimension_zero_is_refused_before_the_points(method, points):
    with pytest.raises(ValueError) as error:
        getattr(pti.PH5PH6Engine(), method)(points, 0)
    assert str(error.value) == MAX_DIMENSION


@pytest.mark.parametrize("max_dimension,num_runs,points,message", [
    (0, 0, object(), MAX_DIMENSION),
    (0, 3, [[0.0]], MAX_DIMENSION),
    (1, 0, object(), "num_runs must be positive"),
    (1, 0, [[0.0]], "num_runs must be positive"),
])
def test_stability_test_arguments_in_order(max_dimension, num_runs, points, message):
    with pytest.raises(ValueError) as error:
        pti.PH5PH6Engine().run_stability_test(points, max_dimension, num_runs)
    assert str(error.value) == message


@pytest.mark.parametrize("method", ENGINE_METHODS[:4] + ["validate_deterministic_result", "run_stability_test"])
def test_unsigned_arguments_refuse_floats_and_negatives(method):
    engine = pti.PH5PH6Engine()
    points = [[0.0, 0.0], [0.5, 0.0]]
    fn = getattr(engine, method)
    for bad in (-1, 1.5, 2**64, "1"):
        with pytest.raises(TypeError):
            fn(points, bad)
        if method == "run_stability_test":
            with pytest.raises(TypeError):
                fn(points, 1, bad)
    fn(points, Index(1))
    if method == "run_stability_test":
        assert fn(points, Index(1), Index(2))


@pytest.mark.parametrize("method", COMPUTE_METHODS + ["validate_deterministic_result", "run_stability_test"])
@pytest.mark.parametrize("points,message", [
    ([1.0, 2.0], "points must be a 2D array"),
    ([[]], "points cannot be empty"),
    (np.zeros((0, 3)), "points cannot be empty"),
    ([[1.0, 2.0], [3.0]], "points must be a 2D array-like object"),
    ([[0.0, 1.0], [NAN, 0.0]], "points contain NaN or infinite values"),
    (np.array([[0.0, -INF]], dtype=np.float32), "points contain NaN or infinite values"),
    # Beyond sqrt(DBL_MAX / 2) / 4 (what the engine can measure), refused rather than an empty diagram.
    ([[0.0, 0.0], [0.0, 2.5e153]],
     "point coordinates must not exceed sqrt(DBL_MAX / 2) / 4 = 2.370187977027294e+153 in magnitude"),
], ids=range(7))
def test_points_are_converted_as_the_persistence_functions_do(method, points, message):
    engine = pti.PH5PH6Engine()
    with pytest.raises(ValueError) as error:
        getattr(engine, method)(points, 1)
    assert str(error.value) == message
    # Refused before any run: the log stays as it was.
    assert not engine.has_errors()


# --- entries and metrics ------------------------------------------------------------

@pytest.mark.parametrize("n,dim,max_dimension,seed", [(40, 2, 1, 1), (30, 3, 2, 2), (25, 4, 3, 3), (60, 2, 2, 4)])
def test_entries_match_compute_persistence_cohomology_at_radius_one(n, dim, max_dimension, seed):
    points = cloud(n, dim, seed)
    engine = pti.PH5PH6Engine()
    entries = engine.compute_persistence_cohomology(points, max_dimension)
    result, expected = cohomology_entries(points, max_dimension)
    assert entries == expected
    assert all(type(key) is list and type(lifetime) is float for key, lifetime in entries)

    m = engine.get_computation_metrics()
    assert m.final_simplices == len(entries)
    assert m.original_simplices == result["diagnostics"]["operations"]
    assert m.peak_memory_bytes == result["diagnostics"]["memory_bytes"]
    assert m.compression_ratio == (1.0 if m.original_simplices in (0, m.final_simplices)
                                   else m.final_simplices / m.original_simplices)
    assert m.quality_score == 1.0 and m.numerical_errors == 0
    assert m.passed_stability_checks and m.checksum_validation_passed
    assert m.computation_time_ms >= 0.0
    assert not engine.has_errors() and engine.get_last_error() == "No errors recorded"


@compute_methods
@pytest.mark.parametrize("max_dimension", [2**31, 2**64 - 1])
def test_huge_max_dimension_computes_every_dimension(method, max_dimension):
    # Eight points on a circle: a cycle, and at most dimension 7.
    angles = np.arange(8) * np.pi / 4
    points = 0.6 * np.column_stack([np.cos(angles), np.sin(angles)])
    engine = pti.PH5PH6Engine()
    entries = getattr(engine, method)(points, max_dimension)
    assert entries == getattr(engine, method)(points, 7)
    assert any(key[0] == 1 for key, _ in entries)


@compute_methods
@pytest.mark.parametrize("max_dimension", [6, 20])
def test_high_dimensions_on_many_points(method, max_dimension):
    # 1000 points over a 20 x 20 box: at radius 1.0 a small complex, asked for
    # dimensions whose simplices would need indices of more than 64 bits among
    # 1000 points. The entries are those of the cohomology's pairs, which
    # gudhi confirms.
    from test_persistence_references import assert_same_diagram, gudhi_rips
    points = cloud(1000, 2, 6, scale=20.0)
    result, expected = cohomology_entries(points, max_dimension)
    assert getattr(pti.PH5PH6Engine(), method)(points, max_dimension) == expected
    assert_same_diagram(result["pairs"], gudhi_rips(points, 1.0, max_dimension))
    assert sum(1 for key, _ in expected if key[0] == 1) > 50


def test_the_configured_tolerance_reaches_the_engine_as_error_tolerance():
    points = cloud(30, 2, 9)
    entries = pti.PH5PH6Engine(config(numerical_tolerance=0.25)).compute_persistence_cohomology(points, 1)
    assert entries == cohomology_entries(points, 1, tolerance=0.25)[1]


@pytest.mark.parametrize("seed", [5, 6, 7])
def test_the_three_other_methods_agree(seed):
    points = cloud(35, 3, seed)
    engine = pti.PH5PH6Engine()
    first, *others = [getattr(engine, m)(points, 2) for m in COMPUTE_METHODS[1:]]
    assert all(other == first for other in others)
    # They run compute, which gives the cohomology variant's pairs.
    assert first == engine.compute_persistence_cohomology(points, 2)


@compute_methods
def test_two_points_half_apart(method):
    entries = getattr(pti.PH5PH6Engine(), method)([[0.0, 0.0], [0.5, 0.0]], 1)
    assert [key for key, _ in entries] == [[0, i] for i in range(len(entries))]
    assert sorted(lifetime for _, lifetime in entries) == [0.5, INF]


def test_input_forms_give_the_same_entries():
    points = cloud(20, 2, 8)
    engine = pti.PH5PH6Engine()
    expected = engine.compute_persistence_hybrid(points, 1)
    for form in (points.tolist(), np.asfortranarray(points), points.astype(">f8")):
        assert engine.compute_persistence_hybrid(form, 1) == expected
    assert engine.compute_persistence_hybrid(points=points, max_dimension=1) == expected


@compute_methods
def test_a_run_without_result_raises_the_recorded_message(method):
    engine = pti.PH5PH6Engine()
    with pytest.raises(RuntimeError) as error:
        getattr(engine, method)(FAILING_POINTS, FAILING_DIMENSION)
    assert str(error.value) == "Canonical persistence engine failed"
    assert engine.has_errors()
    assert engine.get_last_error() == "Canonical persistence engine failed"
    m = engine.get_computation_metrics()
    assert (m.final_simplices, m.original_simplices, m.peak_memory_bytes, m.computation_time_ms) == (0, 0, 0, 0.0)
    # The next successful run clears the log.
    engine.compute_persistence_hybrid([[0.0, 0.0]], 1)
    assert not engine.has_errors() and engine.get_last_error() == "No errors recorded"


def test_exhausted_memory_in_the_engine_raises_memory_error():
    # The distances of 20000 points take far more than the 256 MiB left: the
    # run ends with MemoryError, not with a recorded engine failure.
    out = run_capped("""
import numpy as np, pytrelk_internal as pti
points = np.random.default_rng(3).random((20000, 2))
engine = pti.PH5PH6Engine()
lift = cap_address_space(256)
for method in ("compute_persistence_cohomology", "compute_persistence_hybrid"):
    try:
        getattr(engine, method)(points, 1)
    except Exception as error:
        print(type(error).__name__)
""")
    assert out == "MemoryError\nMemoryError\n"


def test_a_metrics_object_taken_earlier_does_not_change():
    engine = pti.PH5PH6Engine()
    engine.compute_persistence_cohomology(cloud(30, 2, 10), 1)
    earlier = engine.get_computation_metrics()
    snapshot = {name: getattr(earlier, name) for name in METRICS_FIELDS}
    engine.compute_persistence_cohomology(cloud(80, 3, 11), 2)
    assert engine.get_computation_metrics().final_simplices != snapshot["final_simplices"]
    with pytest.raises(RuntimeError):
        engine.compute_persistence_cohomology(FAILING_POINTS, FAILING_DIMENSION)
    assert {name: getattr(earlier, name) for name in METRICS_FIELDS} == snapshot
    assert earlier is not engine.get_computation_metrics()


# --- determinism and stability ----------------------------------------------------

@pytest.mark.parametrize("n,dim,max_dimension,seed", [(30, 2, 1, 12), (40, 3, 2, 13), (20, 5, 3, 14)])
def test_determinism_and_stability_checks_pass_on_random_clouds(n, dim, max_dimension, seed):
    points = cloud(n, dim, seed)
    engine = pti.PH5PH6Engine(config(numerical_tolerance=0.0))
    assert engine.validate_deterministic_result(points, max_dimension) is True
    assert engine.run_stability_test(points, max_dimension) is True
    assert engine.run_stability_test(points, max_dimension, 1) is True
    assert engine.run_stability_test(points=points, max_dimension=max_dimension, num_runs=3) is True
    assert not engine.has_errors()
    assert engine.get_computation_metrics().final_simplices == len(
        engine.compute_persistence_cohomology(points, max_dimension))


def test_failed_runs_make_the_checks_false_without_raising():
    engine = pti.PH5PH6Engine()
    assert engine.validate_deterministic_result(FAILING_POINTS, FAILING_DIMENSION) is False
    assert engine.run_stability_test(FAILING_POINTS, FAILING_DIMENSION, 3) is False
    assert engine.get_last_error() == "Canonical persistence engine failed"
